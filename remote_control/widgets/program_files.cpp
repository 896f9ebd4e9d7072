/*
 * Builds paths under the running program's folder and reads the skin's style sheet, putting the
 * skin folder's path in place of each @skinpath marker.
 */
#include "remote_control/widgets/program_files.h"

#include <QCoreApplication>
#include <QFile>

QString quilletProgramDir() { return QCoreApplication::applicationDirPath(); }

// Plain concatenation: relative needs its own leading "/", since the program folder has no
// trailing one.
QString quilletProgramFile(const QString& relative) { return quilletProgramDir() + relative; }

QString quilletStyleSheet(const QString& programDir) {
  QFile file(programDir + "/skin/style.ss");
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QString sheet = QString::fromUtf8(file.readAll());
  sheet.replace(QStringLiteral("@skinpath"), programDir + "/skin");
  return sheet;
}
