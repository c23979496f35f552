#pragma once
// Swallows every right-button press of the application (and the context menu
// it would open), so that no page or widget shows a context menu. The left
// button and the keyboard pass untouched.

#include <QObject>

class TRightButtonFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
