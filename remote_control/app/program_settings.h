// Quillet's settings and files beside the program:
//
//   "Config.ini"   the login, device, theme and peer-to-peer server settings
//                  (Qt INI format, read and written with QSettings):
//                    QSettings s(quilletConfigFile(), QSettings::IniFormat);
//   "AppInfo.ini"  the three application credentials that identify this
//                  program to the network layer; written with the defaults
//                  (mode 0600) when it is missing.
//
// The stored login password goes through the password layer
// (platform/password): the value under RemoteCtrlDevInfo/Password is its
// protected form, never the password itself.
//
// Restarts: quilletRestart() starts the program's own file again, detached
// and without arguments (tests replace the launcher).
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <string>

// The settings file; tests may point it elsewhere (empty: beside the
// program), and "AppInfo.ini" goes with it.
QString quilletConfigFile();
void quilletSetConfigFile(const QString& path);

// ---- application credentials

struct QuilletAppCredentials {
  std::array<std::string, 3> values;
};

// The defaults, written into a new "AppInfo.ini".
QuilletAppCredentials quilletDefaultAppCredentials();
// "AppInfo.ini" beside "Config.ini" (so beside the program).
QString quilletAppInfoFile();
// The credentials from path; a missing file is created with the defaults
// (mode 0600; a folder that cannot be written leaves it missing) and a
// missing key gives its default. Values are never logged.
QuilletAppCredentials quilletLoadAppCredentials(const QString& path);

// ---- the stored password

struct QuilletStoredPassword {
  QString password;         // what the password field shows
  bool unreadable = false;  // a protected value that cannot be opened: log in again
  bool clearText = false;   // an old value stored in the clear (replaced at the next save)
};

// Reads the value stored under RemoteCtrlDevInfo/Password.
QuilletStoredPassword quilletReadStoredPassword(const QString& stored);
// The protected form of a password, or an empty text (and a debug line)
// when it cannot be protected: a password is never stored in the clear.
QString quilletProtectPassword(const QString& password);

// ---- restarts

using QuilletRestartLauncher = std::function<bool(const QString& program)>;
// Replaces how the new instance is started (tests); empty restores the real one.
void quilletSetRestartLauncher(QuilletRestartLauncher launcher);
// Starts the program's own file again, detached, without arguments. False
// when it could not be started (nothing is reported to the user).
bool quilletRestart();

// ---- restart request

// The exit code that asks main for a restart.
constexpr int kQuilletRestartCode = 1111;
// Ends the event loop with code: posted, so that a request made before the
// loop runs takes effect as soon as it starts.
void quilletPostExit(int code);
