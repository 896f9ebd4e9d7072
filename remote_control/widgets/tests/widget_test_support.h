// Helpers of the widget tests: events sent through a window the way the
// window system delivers them, so that Qt picks the receiving child itself.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace quillet_test {

// A mouse event at pos in the top-level window of top, routed by Qt.
inline void mouseThroughWindow(QWidget* top, QEvent::Type type, QPoint windowPos,
                               Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, windowPos, windowPos, top->mapToGlobal(windowPos), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(top->windowHandle(), &event);
}

inline void wheelThroughWindow(QWidget* top, QPoint windowPos, QPoint angleDelta,
                               Qt::ScrollPhase phase = Qt::NoScrollPhase) {
  QWheelEvent event(windowPos, top->mapToGlobal(windowPos), QPoint(), angleDelta, Qt::NoButton,
                    Qt::NoModifier, phase, false);
  QApplication::sendEvent(top->windowHandle(), &event);
}

// A mouse event straight to one widget, with its global position.
inline void mouseTo(QWidget* widget, QEvent::Type type, QPoint globalPos, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
  const QPoint local = widget->mapFromGlobal(globalPos);
  QMouseEvent event(type, local, local, globalPos, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace quillet_test
