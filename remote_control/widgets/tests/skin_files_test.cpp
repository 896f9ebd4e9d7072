// The files beside the program: the style sheet with its "@skinpath", the
// icons the widgets use, and the translations compiled at build time.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include "remote_control/widgets/program_files.h"
#include "remote_control/widgets/title_widget.h"

namespace {

// The expected URL shows that quilletStyleSheet turns each "@skinpath" into the given folder
// followed by "/skin". The four object names listed are the selectors the widgets rely on.
TEST(SkinFiles, StyleSheetNamesImagesBelowTheProgramsSkinFolder) {
  const QString dir = quilletProgramDir();
  const QString sheet = quilletStyleSheet(dir);
  ASSERT_FALSE(sheet.isEmpty());
  EXPECT_FALSE(sheet.contains("@skinpath"));
  EXPECT_TRUE(sheet.contains("url(" + dir + "/skin/icons/arrow_down.png)"));
  for (const char* name : {"#SysBtn", "#WhiteToolButton", "#TitleWidget", "#IPLineEdit"}) {
    EXPECT_TRUE(sheet.contains(name)) << name;
  }
  // Every image the sheet names is there.
  int images = 0;
  // The loop visits every "url(" in the sheet. The path is the text between those four characters
  // and the next ')'. For example, "url(/a/b.png)" at index 0 gives mid(4, 12 - 0 - 4), which is
  // "/a/b.png".
  for (int at = sheet.indexOf("url("); at >= 0; at = sheet.indexOf("url(", at + 1)) {
    const QString path = sheet.mid(at + 4, sheet.indexOf(')', at) - at - 4);
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    ++images;
  }
  // Without this count, a sheet that names no image would pass the loop without checking anything.
  EXPECT_GT(images, 0);

  // Installed elsewhere, the token follows the program; a missing sheet is empty.
  QTemporaryDir other;
  ASSERT_TRUE(QDir().mkpath(other.path() + "/skin"));
  QFile copy(other.path() + "/skin/style.ss");
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  // There are two tokens, so the check fails if only the first "@skinpath" is replaced.
  copy.write("a { image: url(@skinpath/x.png); } b { image: url(@skinpath/y.png); }");
  copy.close();
  EXPECT_EQ(quilletStyleSheet(other.path()),
            "a { image: url(" + other.path() + "/skin/x.png); } b { image: url(" + other.path() +
                "/skin/y.png); }");
  // A folder without "skin/style.ss" gives an empty sheet rather than an error.
  EXPECT_TRUE(quilletStyleSheet(other.path() + "/none").isEmpty());
}

TEST(SkinFiles, IconsLoad) {
  for (const char* name : {"TopLogo.png", "logo.png", "sys_cls.png", "sys_max.png",
                           "sys_normal.png", "sys_min.png", "sys_exit.png", "sys_refresh.png"}) {
    EXPECT_FALSE(QPixmap(quilletProgramFile(QString("/skin/icons/") + name)).isNull()) << name;
  }
}

// The translator is installed before the bar is built, because the constructor reads its texts
// through tr() once, while it runs.
TEST(SkinFiles, TranslationsReachTheTitleBar) {
  const struct {
    const char* file;
    const char* title;
    const char* close;
  } languages[] = {{"NoxaControl_ru.qm", "Удалённое управление", "Закрыть"},
                   {"quillet_pt.qm", "Controle Remoto", "Fechar"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.file);
    QTranslator translator;
    ASSERT_TRUE(translator.load(quilletProgramFile(QString("/translations/") + l.file)));
    QApplication::installTranslator(&translator);
    QWidget host;
    CTitleWidget bar(&host, true);
    EXPECT_EQ(bar.findChild<QLabel*>("labelTitle")->text(), QString::fromUtf8(l.title));
    EXPECT_EQ(bar.button("btnClose")->toolTip(), QString::fromUtf8(l.close));
    // The translator is removed before the next pass, so only one language is installed when the
    // next bar is built.
    QApplication::removeTranslator(&translator);
  }
}

}  // namespace
