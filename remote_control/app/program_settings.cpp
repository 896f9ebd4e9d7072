#include "remote_control/app/program_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <cerrno>

#include "platform/password/password.h"
#include "platform/post/post_queued.h"
#include "platform/profile/profile.h"
#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"

namespace {

QString& configOverride() {
  static QString path;
  return path;
}

QuilletRestartLauncher& launcher() {
  static QuilletRestartLauncher l;
  return l;
}

const char* const kCredentialKeys[3] = {"AppInfo/Credential1", "AppInfo/Credential2",
                                        "AppInfo/Credential3"};

// Writes text into a new file of mode 0600; false when it exists already or
// cannot be made.
bool writeNewPrivateFile(const QString& path, const QByteArray& text) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qint64 done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(name.constData());
      return false;
    }
    done += n;
  }
  return ::close(fd) == 0;
}

}  // namespace

QString quilletIniText(const std::string& raw) {
  const QString text = QString::fromUtf8(raw.data(), int(raw.size()));
  const bool quoted = text.size() >= 2 && text.startsWith('"') && text.endsWith('"');
  if (!quoted && !text.contains(QLatin1String("\\x"))) return text;
  const QString body = quoted ? text.mid(1, text.size() - 2) : text;
  QString out;
  for (int i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      out += c;
      continue;
    }
    const QChar e = body[++i];
    if (e == 'x') {
      int n = 0, digits = 0;
      while (digits < 4 && i + 1 < body.size() && QStringLiteral("0123456789abcdefABCDEF").contains(body[i + 1])) {
        n = n * 16 + QString(body[++i]).toInt(nullptr, 16);
        ++digits;
      }
      if (digits == 0) out += QLatin1String("\\x");
      else out += QChar(char16_t(n));
    } else if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'r') {
      out += '\r';
    } else {
      out += e;  // \" \\ \; \, and the rest: the character itself
    }
  }
  return out;
}

namespace {

std::pair<std::string, std::string> sectionAndKey(const QString& name) {
  const int slash = name.indexOf('/');
  if (slash < 0) return {"General", name.toStdString()};
  return {name.left(slash).toStdString(), name.mid(slash + 1).toStdString()};
}

}  // namespace

QVariant QuilletSettings::value(const QString& name, const QVariant& def) const {
  const auto [section, key] = sectionAndKey(name);
  // A marker no stored value has tells a missing key from an empty one.
  static const char kMissing[] = "\x01missing";
  const std::string raw = profile::GetProfileString(section, key, kMissing, 4096, path_);
  if (raw == kMissing) return def;
  return quilletIniText(raw);
}

void QuilletSettings::setValue(const QString& name, const QVariant& value) {
  const auto [section, key] = sectionAndKey(name);
  if (!profile::WriteProfileString(section, key, value.toString().toStdString(), path_)) ok_ = false;
}

QString quilletConfigFile() {
  const QString& o = configOverride();
  return o.isEmpty() ? quilletProgramFile(QStringLiteral("/Config.ini")) : o;
}

void quilletSetConfigFile(const QString& path) { configOverride() = path; }

QuilletAppCredentials quilletDefaultAppCredentials() {
  // This program's own identifiers for the network layer; an installation
  // that was issued others puts them into "AppInfo.ini".
  return {{"5175696c6c65742d52656d6f74652d31", "5175696c6c65742d4c696e75782d7631",
           "5175696c6c65742d436c69656e742d31"}};
}

QString quilletAppInfoFile() {
  // Beside "Config.ini", which is beside the program.
  return QFileInfo(quilletConfigFile()).absolutePath() + QStringLiteral("/AppInfo.ini");
}

QuilletAppCredentials quilletLoadAppCredentials(const QString& path) {
  const QuilletAppCredentials defaults = quilletDefaultAppCredentials();
  if (!QFile::exists(path)) {
    QByteArray text = "[AppInfo]\n";
    for (int i = 0; i < 3; ++i) {
      text += QByteArray(kCredentialKeys[i]).mid(8) + "=" + QByteArray::fromStdString(defaults.values[size_t(i)]) + "\n";
    }
    if (!writeNewPrivateFile(path, text)) qDebug() << "AppInfo.ini not written:" << path;
    return defaults;
  }
  QuilletAppCredentials c = defaults;
  QSettings s(path, QSettings::IniFormat);
  for (int i = 0; i < 3; ++i) {
    const QString v = s.value(kCredentialKeys[i]).toString();
    if (!v.isEmpty()) c.values[size_t(i)] = v.toStdString();
  }
  return c;
}

QuilletStoredPassword quilletReadStoredPassword(const QString& stored) {
  QuilletStoredPassword r;
  if (stored.isEmpty()) return r;
  const std::string text = stored.toStdString();
  if (text.rfind(kPasswordPrefix, 0) != 0) {
    // Written in the clear by an earlier version.
    r.password = stored;
    r.clearText = true;
    return r;
  }
  std::string plain;
  const PasswordStatus status = password_decrypt(text, &plain);
  if (status != PasswordStatus::Ok) {
    qDebug() << "Stored password unreadable:" << password_status_text(status);
    r.unreadable = true;
    return r;
  }
  r.password = QString::fromStdString(plain);
  std::fill(plain.begin(), plain.end(), '\0');
  return r;
}

QString quilletProtectPassword(const QString& password) {
  if (password.isEmpty()) return QString();
  std::string plain = password.toStdString();
  std::string stored;
  const PasswordStatus status = password_encrypt(plain, &stored);
  std::fill(plain.begin(), plain.end(), '\0');
  if (status != PasswordStatus::Ok) {
    qDebug() << "Password not saved:" << password_status_text(status);
    return QString();
  }
  return QString::fromStdString(stored);
}

void quilletSetRestartLauncher(QuilletRestartLauncher l) { launcher() = std::move(l); }

bool quilletRestart() {
  const QString program = QCoreApplication::applicationFilePath();
  if (launcher()) return launcher()(program);
  // The path goes to the new process as one argument, blanks and all.
  return QProcess::startDetached(program, QStringList());
}

void quilletPostExit(int code) {
  // QCoreApplication::exit does nothing while no event loop runs; posted,
  // the request waits for the loop. It also ends every nested loop, so it
  // waits too while a message box is open: each box of a burst is answered
  // before the program ends.
  PostQueued(QCoreApplication::instance(), [code] {
    if (!CMessageBox::openBoxes().isEmpty()) {
      QTimer::singleShot(50, QCoreApplication::instance(), [code] { quilletPostExit(code); });
      return;
    }
    QCoreApplication::exit(code);
  });
}
