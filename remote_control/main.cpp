// Quillet, the remote control: logs into a recorder, shows its screen
// channel live and sends the mouse to it.
#include "base/no_gl.h"
#include "remote_control/app/global_application.h"
#include "remote_control/app/startup.h"

int main(int argc, char** argv) {
  QuilletCommandLine line = quilletTakeCommandLine(argc, argv);
  // With the seven arguments, every one is ours: none may be read as an
  // option of Qt's (a password "-reverse", say).
  int qtArgc = line.given ? 1 : argc;
  use_no_gl_integration();
  CGlobalApplication app(qtArgc, argv);
  return quilletRun(line);
}
