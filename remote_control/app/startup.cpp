#include "remote_control/app/startup.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QTranslator>

#include <cstring>
#include <memory>

#include "platform/post/termination.h"
#include "platform/sembra/sembra.h"
#include "remote_control/app/login_dlg.h"
#include "remote_control/app/program_settings.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/widgets/program_files.h"

QuilletCommandLine quilletTakeCommandLine(int argc, char** argv) {
  QuilletCommandLine line;
  if (argc != 8 || argv == nullptr) return line;
  line.given = true;
  line.loginType = QString::fromUtf8(argv[1]);
  line.address = QString::fromUtf8(argv[2]);
  line.serial = QString::fromUtf8(argv[3]);
  line.port = QString::fromUtf8(argv[4]);
  line.user = QString::fromUtf8(argv[5]);
  line.password = QString::fromUtf8(argv[6]);
  line.language = QString::fromUtf8(argv[7]);
  // The process list shows the arguments from this memory.
  std::memset(argv[6], 0, std::strlen(argv[6]));
  return line;
}

QString quilletTranslationFile(const QString& language) {
  if (language == QLatin1String("Russian")) return QStringLiteral("/translations/NoxaControl_ru.qm");
  if (language == QLatin1String("Portugues(Br)")) return QStringLiteral("/translations/quillet_pt.qm");
  return QString();
}

int quilletRun(const QuilletCommandLine& line) {
  // A termination request (SIGTERM, SIGINT: Ctrl+C in the terminal) ends
  // every event loop, the login dialog's and the message boxes' included:
  // the program then releases what it holds below and ends with status 0.
  OnTerminationRequest(qApp, [] { QCoreApplication::exit(0); });
  const QString programDir = quilletProgramDir();
  const QString styleSheet = quilletStyleSheet(programDir);
  QApplication::setWindowIcon(QIcon(programDir + QStringLiteral("/skin/icons/logo.png")));
  qApp->setStyleSheet(styleSheet);

  QString language;
  bool autoLogin = false;
  {
    QuilletSettings settings;
    language = settings.value(QStringLiteral("RemoteCtrlTheme/Solution")).toString();
    autoLogin = settings.value(QStringLiteral("RemoteCtrlSystem/AutoLogin"), 0).toInt() != 0;
  }
  if (line.given) language = line.language;

  // Installed whether it loads or not, for the whole run.
  auto translator = std::make_unique<QTranslator>();
  const QString translation = quilletTranslationFile(language);
  if (!translation.isEmpty()) translator->load(programDir + translation);
  QCoreApplication::installTranslator(translator.get());

  // The main window first: its constructor starts the network layer that
  // every login needs.
  auto window = std::make_unique<CQuillet>();
  auto dialog = std::make_unique<CLoginDlg>();
  if (line.given) {
    dialog->setLoginInfo(line.loginType, line.address, line.serial, line.port, line.user,
                         line.password, line.language);
    autoLogin = true;
  }
  // A stored password that cannot be opened asks for the login again.
  if (autoLogin && dialog->storedPasswordUnreadable()) autoLogin = false;

  bool loggedIn = autoLogin && dialog->onLoginDevice();
  if (!loggedIn) loggedIn = dialog->exec() == QDialog::Accepted;

  if (loggedIn) {
    const LoginResult r = dialog->loginResult();
    window->setLoginResult(r.loginId, r.playChannel, r.vgaWidth, r.vgaHeight);
    window->show();
    window->startRealPlay();
    const int code = QApplication::exec();
    if (code == kQuilletRestartCode) {
      // Before anything is released.
      if (!quilletRestart()) qDebug() << "Restart failed";
    }
  }
  dialog.reset();
  window.reset();
  sembra_shutdown();
  QCoreApplication::removeTranslator(translator.get());
  return 0;
}
