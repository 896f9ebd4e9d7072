// Quillet's application object: it swallows Escape (with any modifiers)
// and Alt+F4 for every window, so no dialog closes on Escape and Alt+F4
// reaches no window as a key press.
#pragma once

#include <QApplication>

class QKeyEvent;

class CGlobalApplication : public QApplication {
  Q_OBJECT

 public:
  CGlobalApplication(int& argc, char** argv);
  ~CGlobalApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // True for the key presses that are never delivered.
  static bool swallowsKey(int key, Qt::KeyboardModifiers modifiers);

 signals:
  void keyPressSignal(QKeyEvent* event);
};
