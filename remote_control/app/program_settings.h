// Quillet's settings and files beside the program:
//
//   "Config.ini"   the login, device, theme and peer-to-peer server settings
//                  (INI, read and written through the INI layer
//                  platform/profile, which changes only the lines of the
//                  keys written and keeps every other byte of the file):
//                    QuilletSettings s;
//                    s.value("RemoteCtrlDevInfo/IP", "192.168.1.10").toString();
//                    s.setValue("RemoteCtrlSystem/AutoLogin", 0);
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
#include <QVariant>

#include <array>
#include <functional>
#include <string>

// The settings file; tests may point it elsewhere (empty: beside the
// program), and "AppInfo.ini" goes with it.
QString quilletConfigFile();
void quilletSetConfigFile(const QString& path);

// Quillet's "Config.ini" by "Section/Key" names. A value is read afresh
// from the file each time; a value in double quotes (as a Qt INI writer
// stores text with "=", ";" or "," in it) is given without them and its
// backslash escapes resolved. setValue writes at once, changing that key's
// line only; a value that cannot be stored on one line is not written.
class QuilletSettings {
 public:
  explicit QuilletSettings(const QString& path = quilletConfigFile()) : path_(path.toStdString()) {}
  QVariant value(const QString& name, const QVariant& def = QVariant()) const;
  void setValue(const QString& name, const QVariant& value);
  // Whether every write so far reached the file.
  bool sync() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = true;
};

// The text of a stored value. A value in double quotes loses them and its
// escapes are resolved (\" \\ \n \t \r, \xHHHH a character), as a Qt INI
// writer stores text; so does an unquoted value holding "\x" (such a
// writer's form of a character beyond ASCII). Anything else stays as it is.
QString quilletIniText(const std::string& raw);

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
