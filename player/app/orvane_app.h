// COrvaneApp: the Orvane program's start-up and shutdown.
//
// main() (player/app/main.cpp) builds the QApplication and one COrvaneApp,
// plugs in the main dialog, runs InitInstance() and then Shutdown() before
// returning, so that nothing is left running when static objects die:
//
//   QApplication qapp(argc, argv);
//   COrvaneApp app;
//   app.SetMainDialogFactory([] { return std::make_unique<COrvaneDlg>(); });
//   app.InitInstance();    // Infra, language, main dialog (modal)
//   app.Shutdown();        // players, timers, pooled jobs, Infra, language
//
// Start-up order: the Infra runtime library is started, the language is
// loaded (CInitLanguage: program directory, then the language named in
// "Config.ini"), the main dialog is built and run modally. The pane control
// is compiled into the program, so there is nothing to register.
//
// Shutdown order: every player is closed and deleted, the timer thread is
// stopped (no timer fires any more), every pooled job still running is
// waited for, the Infra runtime library is destroyed, and only then the
// language object is released (pooled jobs translate), and last the
// decoding library is shut down.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class COrvaneApp {
 public:
  using MainDialogFactory = std::function<std::unique_ptr<QDialog>()>;

  COrvaneApp();
  // Shutdown() when it has not run yet.
  ~COrvaneApp();
  COrvaneApp(const COrvaneApp&) = delete;
  COrvaneApp& operator=(const COrvaneApp&) = delete;

  // The factory builds the main dialog that InitInstance runs modally
  // (main() plugs in COrvaneDlg; tests plug in their own). Without one,
  // InitInstance starts and loads the language and runs no dialog.
  void SetMainDialogFactory(MainDialogFactory factory);

  // Starts everything, runs the main dialog until it ends and destroys it.
  // Returns false, like a dialog program's initialisation (no message loop
  // of its own follows).
  bool InitInstance();

  // The explicit, ordered shutdown (above). Safe to call more than once.
  void Shutdown();

  // The main dialog's result of the last InitInstance (QDialog::Accepted or
  // Rejected).
  int MainDialogResult() const { return m_mainResult; }

 private:
  MainDialogFactory m_factory;
  bool m_started = false;
  bool m_shutDown = false;
  int m_mainResult = QDialog::Rejected;
};
