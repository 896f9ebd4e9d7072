// The pane control: panes created once, selection always 0..63 and updated
// before every event, the count event only for the control's own changes,
// texts, flags, logos, single view, full screen, the zoom rubber band, and
// pictures scaled once to the pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/vantrel/vantrel.h"

namespace {

// Lets queued calls run and the repaints they ask for happen.
void settle() {
  // Three passes let events posted while earlier ones are handled also run, such as the repaints
  // that queued calls ask for.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Colours match when red, green and blue each differ by at most 4.
bool near(QRgb a, QColor b) {
  const QColor c(a);
  return std::abs(c.red() - b.red()) <= 4 && std::abs(c.green() - b.green()) <= 4 &&
         std::abs(c.blue() - b.blue()) <= 4;
}

class VantrelTest : public testing::Test {
 protected:
  // Initialize runs before show, and settle lets the first layout and paints finish before each
  // test body.
  void SetUp() override {
    control.resize(720, 600);
    control.Initialize();
    control.show();
    settle();
  }
  VantrelPane* pane(int i) { return control.pane(i); }
  // Clicks the centre of pane i, which lies inside the pane at any count.
  void click(int i, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(pane(i), button, Qt::NoModifier, pane(i)->rect().center());
  }
  Vantrel control;
};

TEST_F(VantrelTest, SixtyFourPanesCreatedOnceAndKept) {
  std::set<VideoSurface*> seen;
  for (int i = 0; i < 64; ++i) {
    ASSERT_NE(control.GetWindowHwnd(i), nullptr);
    seen.insert(control.GetWindowHwnd(i));
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(control.GetWindowHwnd(-1), nullptr);
  EXPECT_EQ(control.GetWindowHwnd(64), nullptr);
  VideoSurface* first = control.GetWindowHwnd(0);
  VideoSurface* last = control.GetWindowHwnd(63);
  // Switching through several layouts must keep the same panes: the surfaces of panes 0 and 63 are
  // unchanged afterwards.
  for (int n : {64, 9, 4, 36, 1}) control.SetWindowCount(n);
  EXPECT_EQ(control.GetWindowHwnd(0), first);
  EXPECT_EQ(control.GetWindowHwnd(63), last);
  // Shown panes: exactly the count.
  control.SetWindowCount(9);
  int visible = 0;
  for (int i = 0; i < 64; ++i) visible += pane(i)->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 9);
  // Counts 0 and 65 are refused and leave the count at 9.
  EXPECT_FALSE(control.SetWindowCount(0));
  EXPECT_FALSE(control.SetWindowCount(65));
  EXPECT_EQ(control.windowCount(), 9);
}

TEST_F(VantrelTest, SelectionIsUpdatedBeforeEveryEvent) {
  control.SetWindowCount(16);
  std::vector<std::string> events;
  QObject::connect(&control, &Vantrel::Click, [&] {
    events.push_back("click " + std::to_string(control.GetSelectedWindow()));
  });
  QObject::connect(&control, &Vantrel::DblClick, [&] {
    events.push_back("dbl " + std::to_string(control.GetSelectedWindow()));
  });
  QObject::connect(&control, &Vantrel::RButton, [&](int p, int, int) {
    events.push_back("menu " + std::to_string(control.GetSelectedWindow()) + "/" + std::to_string(p));
  });
  click(5);
  click(11, Qt::RightButton);
  QTest::mouseDClick(pane(7), Qt::LeftButton, Qt::NoModifier, pane(7)->rect().center());
  // The selection read inside each handler already names the pane just used; the right-button
  // event also gets the pane index, 11, as its first argument.
  const std::vector<std::string> want = {"click 5", "menu 11/11", "dbl 7"};
  EXPECT_EQ(events, want);
}

TEST_F(VantrelTest, SelectionStaysInRangeWhenPanesGo) {
  control.SetWindowCount(16);
  click(12);
  ASSERT_EQ(control.GetSelectedWindow(), 12);
  // Pane 12 no longer exists once only 4 panes are shown, so the selection falls back to 0.
  control.SetWindowCount(4);
  EXPECT_EQ(control.GetSelectedWindow(), 0);
  for (int n : {64, 1, 9}) {
    control.SetWindowCount(n);
    EXPECT_GE(control.GetSelectedWindow(), 0);
    EXPECT_LT(control.GetSelectedWindow(), n);
  }
}

TEST_F(VantrelTest, CountEventOnlyForTheControlsOwnChanges) {
  QSignalSpy spy(&control, &Vantrel::WindowCountChanged);
  control.SetWindowCount(9);
  control.SetWindowCount(16);
  // Setting the count from code emits no WindowCountChanged.
  EXPECT_EQ(spy.count(), 0);
  // A host that answers the event by setting the count, as the main window
  // does: one event per change, no recursion.
  int handled = 0;
  QObject::connect(&control, &Vantrel::WindowCountChanged, [&](short n, int) {
    ++handled;
    // A re-entrant signal from the handler's own SetWindowCount would push handled past this
    // limit.
    ASSERT_LT(handled, 5);
    control.SetWindowCount(n);
  });
  control.setFocus();
  // Plus goes from 16 panes to 25, and minus below goes back to 16; each key press brings exactly
  // one event and one handler call.
  QTest::keyClick(&control, Qt::Key_Plus);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<short>(), 25);
  EXPECT_EQ(control.windowCount(), 25);
  QTest::keyClick(&control, Qt::Key_Minus);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(control.windowCount(), 16);
  EXPECT_EQ(handled, 2);
}

TEST_F(VantrelTest, SingleViewAndFullScreenViewStates) {
  short state = -1, second = -1;
  control.GetViewState(&state, &second);
  // View states as the test expects them: 0 grid, 1 single view, 2 single view in full screen, 3
  // full-screen grid.
  EXPECT_EQ(state, 0);
  click(2);
  control.SetSingleView(true);
  control.GetViewState(&state, &second);
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(pane(2)->isVisible());
  EXPECT_FALSE(pane(0)->isVisible());
  // The single pane fills the control less a 2-pixel margin on every side.
  EXPECT_EQ(pane(2)->geometry(), control.rect().adjusted(2, 2, -2, -2));

  QSignalSpy full(&control, &Vantrel::FullScreen);
  control.setFocus();
  QTest::keyClick(&control, Qt::Key_F11);
  control.GetViewState(&state, &second);
  EXPECT_EQ(state, 2);
  control.SetSingleView(false);
  control.GetViewState(&state, &second);
  EXPECT_EQ(state, 3);
  QTest::keyClick(&control, Qt::Key_Escape);
  control.GetViewState(&state, &second);
  EXPECT_EQ(state, 0);
  // FullScreen fires twice, with true on entering and false on leaving.
  ASSERT_EQ(full.count(), 2);
  EXPECT_TRUE(full.at(0).at(0).toBool());
  EXPECT_FALSE(full.at(1).at(0).toBool());
  EXPECT_EQ(second, 0);
}

TEST_F(VantrelTest, StatusTextsRepaintOnlyWhenChangedAndAreCut) {
  int paints = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  pane(1)->installEventFilter(&counter);
  settle();
  // Paints from installing the filter and from earlier layout are not counted.
  paints = 0;
  control.SetWindowStatusText(1, "Pause            ");
  settle();
  EXPECT_EQ(paints, 1);
  // Setting the same text again asks for no repaint.
  for (int i = 0; i < 5; ++i) control.SetWindowStatusText(1, "Pause            ");
  settle();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(pane(1)->statusText(), "Pause            ");

  control.SetWindowStatusText(1, QString(100, 'x'));
  // Texts are cut to 63 UTF-16 units.
  EXPECT_EQ(pane(1)->statusText().size(), 63);
  // 62 letters and a character outside the basic plane: never half of it.
  const QString wide = QString(62, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b";
  control.SetWindowStatusText(1, wide);
  // 62 letters plus the two-unit character would take 64 units, so the character is dropped whole,
  // and the trailing b with it.
  EXPECT_EQ(pane(1)->statusText(), QString(62, 'a'));
  // Out-of-range panes are ignored.
  control.SetWindowStatusText(-1, "x");
  control.SetWindowStatusText(64, "x");
}

TEST_F(VantrelTest, FlagsDrawModeAndLogos) {
  control.SetWindowFlag(3, Vantrel::kFlagSound, 1);
  control.SetWindowFlag(3, Vantrel::kFlagZoom, 1);
  EXPECT_TRUE(pane(3)->flag(Vantrel::kFlagSound));
  EXPECT_TRUE(pane(3)->flag(Vantrel::kFlagZoom));
  control.SetWindowFlag(3, Vantrel::kFlagSound, 0);
  EXPECT_FALSE(pane(3)->flag(Vantrel::kFlagSound));
  // A flag on a pane that does not exist is ignored.
  control.SetWindowFlag(99, 1, 1);

  QTemporaryDir dir;
  const QString logo = dir.filePath("logo.bmp");
  QImage img(32, 16, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(logo, "BMP"));
  // SetWindowLogo returns 1 when the file loads, and 0 for a missing file or a bad index.
  EXPECT_EQ(control.SetWindowLogo(0, logo), 1);
  EXPECT_TRUE(pane(0)->hasLogo());
  EXPECT_EQ(control.SetWindowLogo(1, dir.filePath("missing.bmp")), 0);
  EXPECT_FALSE(pane(1)->hasLogo());
  EXPECT_EQ(control.SetWindowLogo(-1, logo), 0);
  // The idle pane shows its logo.
  settle();
  const QImage shot = pane(0)->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(Qt::red));
}

TEST_F(VantrelTest, ZoomRubberBandReportsThePaneRectangle) {
  QSignalSpy spy(&control, &Vantrel::ZoomRect);
  VantrelPane* p = pane(1);
  // Not in draw mode: a drag draws nothing.
  QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
  EXPECT_EQ(spy.count(), 0);

  control.SetDrawMode(1, Vantrel::kDrawRect);
  QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
  // A move far outside the pane while the button is held; the reported end point still comes from
  // the release at (20, 10).
  QMouseEvent move(QEvent::MouseMove, QPointF(5000, 20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(p, &move);
  QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  ASSERT_EQ(spy.count(), 1);
  const QList<QVariant> a = spy.at(0);
  // The arguments begin with the pane index, then the press point, then the release point.
  EXPECT_EQ(a.at(0).toInt(), 1);
  EXPECT_EQ(a.at(1).toInt(), 60);
  EXPECT_EQ(a.at(2).toInt(), 50);
  EXPECT_EQ(a.at(3).toInt(), 20);
  EXPECT_EQ(a.at(4).toInt(), 10);
  EXPECT_EQ(a.at(5).value<short>(), 2);
  EXPECT_EQ(control.GetSelectedWindow(), 1);
  // A point outside the pane is held inside it.
  QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
  QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(9000, -40));
  ASSERT_EQ(spy.count(), 2);
  // x is held to the last column, width - 1, and y to 0.
  EXPECT_EQ(spy.at(1).at(3).toInt(), p->width() - 1);
  EXPECT_EQ(spy.at(1).at(4).toInt(), 0);

  control.SetDrawMode(1, Vantrel::kDrawNormal);
  QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
  // Back in normal mode, a drag reports nothing.
  EXPECT_EQ(spy.count(), 2);
}

// A solid picture of w by h in one colour, carrying the given sequence number.
SembraPicture picture(int w, int h, QColor colour, uint64_t seq) {
  SembraPicture pic;
  pic.image = QImage(w, h, QImage::Format_RGB32);
  pic.image.fill(colour);
  pic.width = w;
  pic.height = h;
  pic.sequence = seq;
  return pic;
}

TEST_F(VantrelTest, PicturesFromAPortThreadAreScaledOnceToThePane) {
  // setScaling applies to every pane, so the loop tries each mode in turn and the default is
  // restored after it.
  for (VantrelScaling how : {VantrelScaling::PresentPort, VantrelScaling::PresentSws, VantrelScaling::PresentQt,
                             VantrelScaling::PaintFast}) {
    VantrelPane::setScaling(how);
    VantrelPane* p = pane(0);
    // Only the default asks the port for pictures at the pane's size; a
    // picture that comes at another size is scaled by the pane all the same.
    EXPECT_EQ(p->picture_size(), how == VantrelScaling::PresentPort ? p->size() : QSize()) << int(how);
    p->resetCounters();
    // Three pictures arrive from another thread before the user-interface thread runs. The last
    // one, blue 202 (200 + 2), is shown and painted once; the other two count as dropped.
    std::thread port([&] {
      for (int i = 0; i < 3; ++i) p->present(picture(704, 576, QColor(0, 0, 200 + i), uint64_t(i)));
    });
    port.join();
    settle();
    ASSERT_TRUE(p->hasPicture());
    if (how == VantrelScaling::PaintFast) {
      // PaintFast keeps the source size and scales while painting; the other modes hold a picture
      // already at the pane's size.
      EXPECT_EQ(p->shownImage().size(), QSize(704, 576));
    } else {
      EXPECT_EQ(p->shownImage().size(), p->size());
    }
    EXPECT_TRUE(near(p->shownImage().pixel(3, 3), QColor(0, 0, 202)));
    const VantrelPaneCounters c = p->counters();
    EXPECT_EQ(c.received, 3u);
    // Three pictures before the user-interface thread looked: two replaced.
    EXPECT_EQ(c.dropped, 2u);
    EXPECT_EQ(c.painted, 1u);
    // A resize brings the shown picture to the new size.
    control.SetWindowCount(16);
    settle();
    if (how != VantrelScaling::PaintFast) {
      EXPECT_EQ(p->shownImage().size(), p->size());
    }
    const QImage shot = p->grab().toImage();
    EXPECT_TRUE(near(shot.pixel(shot.width() / 2, shot.height() / 2), QColor(0, 0, 202)));
    control.SetWindowCount(4);
    // The port stops: the pane goes black.
    std::thread([&] { p->clear(); }).join();
    settle();
    EXPECT_FALSE(p->hasPicture());
  }
  VantrelPane::setScaling(VantrelScaling::PresentPort);
}

TEST_F(VantrelTest, ClearWindowDropsThePictureAndAPictureAfterAClearStays) {
  VantrelPane* p = pane(2);
  p->present(picture(64, 48, Qt::green, 0));
  settle();
  ASSERT_TRUE(p->hasPicture());
  // ClearWindow drops the picture at once, without waiting for events.
  control.ClearWindow(2);
  EXPECT_FALSE(p->hasPicture());
  // A clear and a newer picture before the user-interface thread looks: the
  // newer picture is what shows.
  p->clear();
  p->present(picture(64, 48, Qt::blue, 1));
  settle();
  EXPECT_TRUE(p->hasPicture());
}

TEST_F(VantrelTest, APictureQueuedBeforeClearWindowIsNotDrawnAfterIt) {
  VantrelPane* p = pane(1);
  p->present(picture(64, 48, Qt::green, 0));
  settle();
  ASSERT_TRUE(p->hasPicture());
  // The port's last picture is still waiting for the user-interface thread
  // when the pane is cleared (Stop, close all windows).
  std::thread([&] { p->present(picture(64, 48, Qt::red, 1)); }).join();
  control.ClearWindow(1);
  settle();
  EXPECT_FALSE(p->hasPicture());
  const QImage shot = p->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(Qt::black));
  // The next play shows again.
  p->present(picture(64, 48, Qt::blue, 2));
  settle();
  EXPECT_TRUE(p->hasPicture());
}

}  // namespace
