// Every text of the login dialog, the main window and the message box fits its widget in
// each of the program's three languages, with the program's style sheet, at
// the dialog's own size, for both login types: no label, check box, button
// or list item is cut.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include "remote_control/app/login_dlg.h"
#include "remote_control/app/program_settings.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/app/startup.h"
#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"

namespace {

// What does not fit in this widget and its children, one line each.
QStringList cutTexts(QWidget* top) {
  // Collects one line per text that needs more width than its widget has, as "name "text": needs
  // N, has M"; an empty result means everything fits.
  QStringList out;
  auto note = [&out](QWidget* w, const QString& text, int needed, int has) {
    if (needed > has) {
      out << QString("%1 \"%2\": needs %3, has %4").arg(w->objectName(), text).arg(needed).arg(has);
    }
  };
  for (QLabel* l : top->findChildren<QLabel*>()) {
    // Word-wrapped labels are skipped because they break lines instead of being cut; hidden and
    // empty ones have nothing to measure.
    if (!l->isVisibleTo(top) || l->text().isEmpty() || l->wordWrap()) continue;
    // Blanks around a text only pad it.
    const int indent = l->indent() > 0 ? l->indent() : 0;
    // A negative indent counts as 0, so only a set indent adds to the width the trimmed text
    // needs.
    note(l, l->text(), l->fontMetrics().horizontalAdvance(l->text().trimmed()) + indent,
         l->contentsRect().width());
  }
  for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(top) || b->text().isEmpty()) continue;
    // A button's size hint is the width its text, padding and style need, compared with the width
    // the layout actually gave it.
    note(b, b->text(), b->sizeHint().width(), b->width());
  }
  for (QComboBox* c : top->findChildren<QComboBox*>()) {
    if (!c->isVisibleTo(top)) continue;
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    // Items are measured against the style's edit-field rectangle, the area left once the
    // drop-down arrow and frame are taken off.
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                   QStyle::SC_ComboBoxEditField, c);
    // Every item is checked, not only the current one, since any of them can be selected.
    for (int i = 0; i < c->count(); ++i) {
      note(c, c->itemText(i), c->fontMetrics().horizontalAdvance(c->itemText(i)), field.width());
    }
  }
  return out;
}

class TextFitTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The configuration goes to a file in the temporary folder, so the widgets built later never
    // read or write the user's settings.
    quilletSetConfigFile(dir.filePath("Config.ini"));
    // The style sheet changes fonts and padding, so it must be set before any widget is measured.
    qApp->setStyleSheet(quilletStyleSheet(quilletProgramDir()));
    const QString file = quilletTranslationFile(GetParam());
    // An empty file name, as for English, means no translation is loaded and the source texts are
    // measured.
    if (!file.isEmpty()) {
      ASSERT_TRUE(translator.load(quilletProgramDir() + file)) << file.toStdString();
    }
    QCoreApplication::installTranslator(&translator);
  }
  void TearDown() override {
    QCoreApplication::removeTranslator(&translator);
    qApp->setStyleSheet(QString());
  }
  QTemporaryDir dir;
  QTranslator translator;
};

TEST_P(TextFitTest, LoginDialogTextsFit) {
  CLoginDlg dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (int type : {0, 1}) {
    dialog.form().comboBoxLoginType->setCurrentIndex(type);
    // The smallest the dialog can be.
    dialog.resize(dialog.minimumSize());
    // Activating the layout and processing events applies the new geometry before anything is
    // measured.
    dialog.layout()->activate();
    QCoreApplication::processEvents();
    const QStringList cut = cutTexts(&dialog);
    EXPECT_TRUE(cut.isEmpty()) << "login type " << type << ":\n" << cut.join('\n').toStdString();
  }
}

TEST_P(TextFitTest, MainWindowTextsFit) {
  CQuillet window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.resize(window.minimumSize());
  QCoreApplication::processEvents();
  const QStringList cut = cutTexts(&window);
  EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

TEST_P(TextFitTest, MessageBoxButtonsFit) {
  // The texts are translated under the same contexts the program uses, so each language's strings
  // are the ones measured.
  CMessageBox box(QMessageBox::Question, QApplication::translate("CTitleWidget", "Prompt"),
                  QApplication::translate("CTitleWidget", "Do you want to logout?"));
  for (const char* text : {"Yes", "No"}) {
    box.addButton(QApplication::translate("CTitleWidget", text), QDialogButtonBox::ActionRole);
  }
  box.addButton(QApplication::translate("CQuillet", "OK"), QDialogButtonBox::ActionRole);
  // adjustSize gives the frame its preferred size, the size at which the buttons are then checked.
  box.frame()->adjustSize();
  box.frame()->show();
  QCoreApplication::processEvents();
  const QStringList cut = cutTexts(box.frame());
  EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values("English", "Russian", "Portugues(Br)"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The name keeps the first seven characters: "Portugues(Br)" becomes
                           // "Portugu", which drops the parentheses a test name cannot hold.
                           return std::string(info.param).substr(0, 7);
                         });

}  // namespace
