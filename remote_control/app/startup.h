// Quillet's start: the command line, the skin, the translation, the login
// and the run of the main window, and the restart that an exit code of
// 1111 asks for.
//
//   int main(int argc, char** argv) {
//     QuilletCommandLine line = quilletTakeCommandLine(argc, argv);
//     int qtArgc = line.given ? 1 : argc;   // our seven arguments are not Qt's
//     CGlobalApplication app(qtArgc, argv);
//     return quilletRun(line);
//   }
#pragma once

#include <QString>

// The seven arguments: login type, address, cloud serial, port, user name,
// password, language. Any other count is no command line.
struct QuilletCommandLine {
  bool given = false;
  QString loginType;
  QString address;
  QString serial;
  QString port;
  QString user;
  QString password;
  QString language;
};

// Takes the seven arguments (UTF-8) and overwrites the password in argv at
// once, so that it does not stay readable in the process list.
QuilletCommandLine quilletTakeCommandLine(int argc, char** argv);

// The translation file for a language name, relative to the program
// folder ("/translations/NoxaControl_ru.qm"), or empty for none.
QString quilletTranslationFile(const QString& language);

// Runs the program on the application object that exists: style sheet,
// icon, translator, main window, login, live view, event loop, restart on
// 1111. Returns 0 in every case.
int quilletRun(const QuilletCommandLine& line);
