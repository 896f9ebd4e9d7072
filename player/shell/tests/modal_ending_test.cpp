// A termination request while windows are open over the main window: each
// kind of window (message box, dialog, folder browser, popup menu, a box over
// a dialog) is closed, the code after it runs before the main window's own
// ending, the main window's modal run then returns, and no new box or dialog
// is shown afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "player/shell/ui_seams.h"

namespace {

// The modal windows shown now, besides `main`.
int open_windows(const QWidget* main) {
  int n = QApplication::activePopupWidget() != nullptr ? 1 : 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != main && w->isVisible() && w->isModal()) ++n;
  return n;
}

struct Opener {
  const char* what;
  // Opens its window(s) over `main` modally; `up` runs once they are shown.
  std::function<void(QWidget* main, const std::function<void()>& up)> open;
  int windows;  // shown when `up` runs
};

}  // namespace

TEST(ModalEnding, ClosesEachKindOfWindowThenEndsTheMainWindowAfterItsCallerReturned) {
  const Opener openers[] = {
      {"message box",
       [](QWidget* main, const std::function<void()>& up) {
         QTimer::singleShot(0, up);
         ShowMessage(main, QStringLiteral("text"));
       },
       1},
      {"dialog",
       [](QWidget* main, const std::function<void()>& up) {
         QDialog d(main);
         QTimer::singleShot(0, up);
         RunModal(&d);
       },
       1},
      {"folder browser",
       [](QWidget* main, const std::function<void()>& up) {
         QTimer::singleShot(0, up);
         BrowseFolder(main, QStringLiteral("title"));
       },
       1},
      {"popup menu",
       [](QWidget* main, const std::function<void()>& up) {
         QMenu menu(main);
         menu.addAction(QStringLiteral("item"));
         QTimer::singleShot(0, up);
         menu.exec(QPoint(10, 10));
       },
       1},
      {"box over a dialog",
       [](QWidget* main, const std::function<void()>& up) {
         QDialog d(main);
         QTimer::singleShot(0, &d, [&] {
           QTimer::singleShot(0, up);
           ShowMessage(&d, QStringLiteral("text"));
         });
         RunModal(&d);
       },
       2},
  };
  for (const Opener& o : openers) {
    SCOPED_TRACE(o.what);
    ResetModalEnding();
    QDialog main;
    std::vector<std::string> order;
    int shown = -1;
    int later = -1;
    QTimer::singleShot(0, &main, [&] {
      o.open(&main, [&] {
        shown = open_windows(&main);
        EndModalWindows(&main, [&] {
          order.push_back("main ends");
          main.reject();
        });
      });
      order.push_back("caller goes on");
      // Nothing more is shown from now on.
      ShowMessage(&main, QStringLiteral("after"));
      QDialog next(&main);
      later = RunModal(&next);
      EXPECT_TRUE(BrowseFolder(&main, QStringLiteral("after")).isEmpty());
      order.push_back("caller returns");
    });
    // A window that would not close fails the case instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "still open after 30 s";
      for (QWidget* w : QApplication::topLevelWidgets()) w->close();
      main.reject();
    });
    guard.start(30000);
    EXPECT_EQ(RunModal(&main), int(QDialog::Rejected));
    guard.stop();
    EXPECT_EQ(shown, o.windows);
    EXPECT_EQ(later, int(QDialog::Rejected));
    EXPECT_EQ(order, (std::vector<std::string>{"caller goes on", "caller returns", "main ends"}));
    EXPECT_EQ(open_windows(&main), 0);
    EXPECT_TRUE(ModalWindowsEnding());
  }
  ResetModalEnding();
}

// A request that comes before the main window runs (while it is being made):
// its run does not start, and the ending is not run twice.
TEST(ModalEnding, AMainWindowAskedToEndBeforeItsRunDoesNotRun) {
  ResetModalEnding();
  QDialog main;
  int ends = 0;
  EndModalWindows(&main, [&] {
    ++ends;
    main.reject();
  });
  EXPECT_EQ(RunModal(&main), int(QDialog::Rejected));
  EXPECT_FALSE(main.isVisible());
  QApplication::processEvents();
  EXPECT_EQ(ends, 1);
  ResetModalEnding();
}
