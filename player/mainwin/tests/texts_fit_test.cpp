// Every text the disk player writes can be read in each of its three
// languages: the panes' texts in four and in 64 panes of the main window at
// its smallest size, the strip's status at its smallest width, and the
// labels, buttons and status lines of its dialogs. A text is either shown
// whole (wrapped where it is long) or cut short with an ellipsis and then
// offered whole as the tooltip of the place it is shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sembra/tests/support/fake_sembra.h"
#include "platform/vantrel/vantrel.h"
#include "platform/vantrel/vantrel_pane.h"
#include "player/copy/copy_dialogs.h"
#include "player/cut/dlg_cut_file.h"
#include "player/language/init_language.h"
#include "player/mainwin/orvane_dlg.h"
#include "player/players/player_manager.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/password_dlgs.h"
#include "player/shell/save_pic_to_dlg.h"
#include "player/shell/ui_seams.h"
#include "player/strip/replayer_view.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

QString tr(const char* key) { return CInitLanguage::Instance()->TranslateQ(QString::fromLatin1(key)); }

// How a label's text lies in the room the label has: as wide as it needs
// and the lines it takes (wrapped when the label wraps).
struct Need {
  QRect room;
  QRect text;
  int lines = 0;
};
Need need_of(const QLabel* label) {
  Need n;
  n.room = label->contentsRect();
  const QFontMetrics fm(label->font());
  const int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                    (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
  n.text = fm.boundingRect(QRect(0, 0, n.room.width(), 1 << 20), flags, label->text());
  n.lines = std::max(1, (n.text.height() + fm.lineSpacing() / 2) / fm.lineSpacing());
  return n;
}

// A label shows all of its text: every line as wide as the room, and the
// room high enough for the last line's letters.
bool shows_all(const QLabel* label) {
  const Need n = need_of(label);
  const QFontMetrics fm(label->font());
  return n.text.width() <= n.room.width() && (n.lines - 1) * fm.lineSpacing() + fm.ascent() <= n.room.height();
}

// Every label and button of a shown dialog shows its whole text.
void expect_texts_shown(QWidget* dialog) {
  QApplication::processEvents();
  for (const QLabel* l : dialog->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().trimmed().isEmpty()) continue;
    const Need n = need_of(l);
    EXPECT_TRUE(shows_all(l)) << dialog->windowTitle().toStdString() << ": \"" << l->text().toStdString()
                              << "\" in " << n.room.width() << " x " << n.room.height() << " needs "
                              << n.text.width() << " x " << n.text.height();
  }
  for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    EXPECT_GE(b->width(), b->sizeHint().width()) << dialog->windowTitle().toStdString() << ": "
                                                 << b->text().toStdString();
  }
}

// The tooltip the widget shows when the pointer rests at `at`.
QString tooltip_at(QWidget* widget, const QPoint& at) {
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : widget->toolTip();
}

// The program's folder: its language files, skin and settings.
class TextsFit : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const fs::path source = fs::path(ORVANE_SOURCE_DIR) / "player";
    fs::copy(source / "Language", fs::path(dir_) / "Language", fs::copy_options::recursive);
    fs::copy(source / "Skin", fs::path(dir_) / "Skin", fs::copy_options::recursive);
    fs::copy_file(source / "Config.ini", fs::path(dir_) / "Config.ini");
    SetProgramDirForTest(dir_);
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(dir_);
    CInitLanguage::Instance()->Load(GetParam());
    ASSERT_EQ(CInitLanguage::Instance()->GetLanguageName(),
              GetParam() == 100 ? "English" : GetParam() == 101 ? "SimpChinese" : "TradChinese");
    previous_ = sembra_install(&fake_);
  }
  void TearDown() override {
    CPlayerManager::DeleteInstance();
    sembra_install(previous_);
    SetProgramDirForTest("");
    CInitLanguage::ReleaseInstance();
  }

  orvane_test::TempDir tmp_{"orvane-texts"};
  const std::string dir_ = tmp_.dir();
  FakeSembra fake_;
  Sembra* previous_ = nullptr;
  ScopedUiSeams seams_;
};

std::string language_name(const testing::TestParamInfo<int>& info) {
  return info.param == 100 ? "English" : info.param == 101 ? "SimplifiedChinese" : "TraditionalChinese";
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsFit, testing::Values(100, 101, 102), language_name);

// The main window at its first size and at its smallest: each text a pane
// shows, in four panes and in 64, is drawn whole in lines that fit the pane
// (in four panes always), or cut short with the whole text as the pane's
// tooltip.
TEST_P(TextsFit, PaneTextsInFourAndSixtyFourPanes) {
  COrvaneDlg dlg(nullptr);
  dlg.show();
  QApplication::processEvents();
  Vantrel* control = dlg.VideoWindow().control();
  const QString texts[] = {tr("Pause") + QString(12, QLatin1Char(' ')), tr("SingleFrame"), tr("DiskGone"),
                           tr("RecordingEndedEarly")};
  for (const QSize& size : {dlg.size(), dlg.minimumSize()}) {
    dlg.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(dlg.size(), size);
    for (int count : {4, 64}) {
      control->SetWindowCount(count);
      QApplication::processEvents();
      VantrelPane* pane = control->pane(count - 1);
      ASSERT_TRUE(pane->isVisible());
      for (const QString& text : texts) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()) + ", " +
                     std::to_string(count) + " panes, " + text.toStdString());
        control->SetWindowStatusText(count - 1, text);
        const VantrelStatusLayout& l = pane->statusLayout();
        ASSERT_FALSE(l.lines.isEmpty());
        EXPECT_TRUE(pane->rect().contains(l.area));
        const QFontMetrics fm(l.font);
        for (const QString& line : l.lines) EXPECT_LE(fm.horizontalAdvance(line), l.area.width()) << line.toStdString();
        if (count == 4) EXPECT_FALSE(l.cut) << l.lines.join('|').toStdString();
        if (l.cut) {
          // Cut short at the end of the last line that fits, or a pane too
          // low for even one whole line.
          EXPECT_TRUE(l.lines.last().endsWith(QChar(0x2026)) || fm.height() > l.area.height())
              << l.lines.join('|').toStdString();
          EXPECT_EQ(tooltip_at(pane, l.area.center()), text.trimmed());
        } else {
          EXPECT_LE(int(l.lines.size()) * fm.lineSpacing(), l.area.height());
          EXPECT_EQ(l.lines.join(QString()).remove(QLatin1Char(' ')), text.trimmed().remove(QLatin1Char(' ')));
          EXPECT_TRUE(pane->toolTip().isEmpty());
        }
      }
    }
  }
}

// The strip at the smallest width: every status it shows is drawn in the
// room before the slider, whole or cut short with the whole of it as the
// tooltip there.
TEST_P(TextsFit, StripStatusAtTheSmallestWidth) {
  COrvaneDlg dlg(nullptr);
  dlg.show();
  dlg.resize(dlg.minimumSize());
  QApplication::processEvents();
  auto* strip = dlg.findChild<CReplayerView*>();
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->width(), StripMinimumWidth());
  std::vector<QString> statuses = {tr("Play"), tr("Stop"), tr("Pause"), tr("Back"), tr("NextFrame")};
  for (int e = 1; e <= 4; ++e) {
    statuses.push_back(FastCaption(tr("Fast"), e));
    statuses.push_back(FastCaption(tr("BFast"), e));
    statuses.push_back(SlowCaption(tr("Slow"), 2 * e));
  }
  strip->SetIndexReady(true);
  const QRect room = strip->TextRect();
  ASSERT_GT(room.width(), 0);
  EXPECT_LE(room.right(), strip->Slider().geometry().left());
  const QFontMetrics fm(strip->font());
  for (const QString& status : statuses) {
    SCOPED_TRACE(status.toStdString());
    strip->SetStatusText(status);
    ASSERT_EQ(strip->ShownText(), status);
    EXPECT_LE(fm.horizontalAdvance(strip->DrawnText()), room.width());
    if (strip->DrawnText() != status) EXPECT_EQ(tooltip_at(strip, room.center()), status);
  }
  // "Loading", a seek that waits for it and "Ended" are shown in place of
  // the status.
  strip->SetIndexReady(false);
  EXPECT_EQ(strip->DrawnText(), tr("Loading"));
  strip->SetSeekWaiting(true);
  EXPECT_LE(fm.horizontalAdvance(strip->DrawnText()), room.width());
  if (strip->DrawnText() != tr("SeekWaits")) EXPECT_EQ(tooltip_at(strip, room.center()), tr("SeekWaits"));
  strip->SetSeekWaiting(false);
  strip->SetIndexReady(true);
  strip->SetEnded(true);
  EXPECT_EQ(strip->DrawnText(), tr("PlayEnded"));
}

// The dialogs as they open, and the cut and copy dialogs with the longest
// status lines they show.
TEST_P(TextsFit, DialogsShowTheirWholeTexts) {
  std::vector<std::unique_ptr<QDialog>> dialogs;
  CUT_FILE_INFO info{};
  std::snprintf(info.path, sizeof info.path, "%s", "/mnt/idea0/2024-05-19/001/10.00.00-10.30.00[R][@1a2b][0].h264");
  info.length = 5370 * 1024;
  auto cut = std::make_unique<CDlgCutFile>(&info);
  QDialog* cut_dialog = cut.get();
  dialogs.push_back(std::move(cut));
  auto copy = std::make_unique<CDialogCpFile>();
  QDialog* copy_dialog = copy.get();
  dialogs.push_back(std::move(copy));
  dialogs.push_back(std::make_unique<CDialogSaveTo>());
  dialogs.push_back(std::make_unique<CSelectLanguage>());
  dialogs.push_back(std::make_unique<CRestartDlg>());
  dialogs.push_back(std::make_unique<CSavePicTo>());
  dialogs.push_back(std::make_unique<CModifyPwd>());
  dialogs.push_back(std::make_unique<CLogin>());
  for (const auto& d : dialogs) {
    CInitLanguage::Instance()->TranslateDialog(d.get());
    d->show();
    expect_texts_shown(d.get());
  }

  // A cut that stopped at a part it could not read says where and what it
  // kept, in two sentences.
  auto* status = FindControlAs<QLabel>(cut_dialog, IDC_CUT_STATUS);
  ASSERT_NE(status, nullptr);
  const QString stopped = tr("Cut.ReadStopped").arg(QStringLiteral("10:02:42"), QStringLiteral("2432"),
                                                   QStringLiteral("5370"));
  for (const QString& text : {stopped + "\n" + tr("Cut.Kept").arg("10:00:00", "10:02:42", "2431"),
                              stopped + "\n" + tr("Cut.NothingKept"),
                              tr("Cut.ReadStoppedAtStart").arg(QStringLiteral("2432"), QStringLiteral("5370")) +
                                  "\n" + tr("Cut.NothingKept")}) {
    status->setText(text);
    expect_texts_shown(cut_dialog);
  }
  auto* copied = FindControlAs<QLabel>(copy_dialog, IDC_COPY_STATUS);
  ASSERT_NE(copied, nullptr);
  copied->setText(QStringLiteral("1048576000/1048576000 KB"));
  expect_texts_shown(copy_dialog);
}

}  // namespace
