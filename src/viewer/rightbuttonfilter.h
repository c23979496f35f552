#pragma once
// Swallows every right-button press in the window it is made for (its parent)
// and the context menu it would open, so that the viewer shows no context
// menu. Dialogs keep theirs (cut, copy, paste in text fields). The left button
// and the keyboard pass untouched.

#include <QObject>

class TRightButtonFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override;
};
