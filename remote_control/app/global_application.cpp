/*
 * Drops key presses at the application level before any widget sees them: notify refuses Escape
 * with any modifiers and F4 with exactly Alt held, and forwards every other event, key releases
 * included, to QApplication.
 */
#include "remote_control/app/global_application.h"

#include <QKeyEvent>

CGlobalApplication::CGlobalApplication(int& argc, char** argv) : QApplication(argc, argv) {}

CGlobalApplication::~CGlobalApplication() = default;

bool CGlobalApplication::swallowsKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape) return true;
  return key == Qt::Key_F4 && modifiers == Qt::AltModifier;
}

bool CGlobalApplication::notify(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (swallowsKey(key->key(), key->modifiers())) return false;
  }
  return QApplication::notify(receiver, event);
}
