// Where Quillet finds its files: below the folder of the running program.
//
//   quilletProgramDir()                      e.g. "/opt/quillet/bin" (no trailing "/")
//   quilletProgramFile("/skin/icons/x.png")  "/opt/quillet/bin/skin/icons/x.png"
//   quilletStyleSheet(dir)                   "dir/skin/style.ss" with every
//                                            "@skinpath" replaced by "dir/skin";
//                                            empty when the file does not open
#pragma once

#include <QString>

QString quilletProgramDir();
QString quilletProgramFile(const QString& relative);
QString quilletStyleSheet(const QString& programDir);
