/*
 * Filters events so that right-button presses, double clicks and context-menu requests are eaten
 * in its parent window, while every other event passes through.
 */
#include "viewer/rightbuttonfilter.h"

#include <QMouseEvent>
#include <QWidget>

bool TRightButtonFilter::eventFilter(QObject* watched, QEvent* event) {
  const auto* widget = qobject_cast<QWidget*>(watched);
  const auto* guarded = qobject_cast<QWidget*>(parent());
  // Events of other top-level windows, such as dialogs, pass untouched. If the parent is not a
  // widget, the filter applies wherever it is installed.
  if (!widget || (guarded && widget->window() != guarded))
    return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
      break;
    case QEvent::ContextMenu:
      return true;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
