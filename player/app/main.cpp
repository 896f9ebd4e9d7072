// The Orvane program.
#include <QApplication>
#include <memory>

#include "base/no_gl.h"
#include "platform/crash/crash.h"
#include "player/app/orvane_app.h"
#include "player/mainwin/orvane_dlg.h"
#include "player/mainwin/record_panel_link.h"

int main(int argc, char** argv) {
  install_crash_handler(nullptr);  // the main dialog installs it again; that is harmless
  use_no_gl_integration();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvane"));

  COrvaneApp app;
  app.SetMainDialogFactory([] { return std::make_unique<COrvaneDlg>(nullptr, nullptr, make_record_panel); });
  app.InitInstance();
  app.Shutdown();
  return 0;
}
