// The skinned dialog frame: the hook chain (order, Default, removal, a window
// that goes away), the hit-test table, edge slicing (an image whose red
// channel is its column shows the off-by-ones and n = 0), title buttons
// with the mouse, maximise/minimise/restore, the system menu, the colour-key
// shape, and the faults: ButtonImgCount 0, long image values and numbers
// near the ends of int.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "skin/dlg_skin_win.h"
#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"
#include "skin/subclass_wnd.h"
#include "skin/tests/map_translator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using orvane_test::write_text;

// A mouse move delivered to w itself (QTest moves the real cursor, which
// sends nothing when it is already there).
void MoveTo(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// ---- the hook chain ----

const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 7);

class RecordingHook : public CSubclassWnd {
 public:
  RecordingHook(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  bool swallow = false;
  int destroyedCalls = 0;

 protected:
  bool WindowProc(QEvent* e) override {
    if (e->type() == kProbe) {
      m_log->push_back(m_name);
      if (swallow) return true;
    }
    return Default();
  }
  void WindowDestroyed() override { ++destroyedCalls; }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
};

class RecordingWindow : public QWidget {
 public:
  explicit RecordingWindow(std::vector<std::string>* log) : m_log(log) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kProbe) m_log->push_back("window");
    return QWidget::event(e);
  }

 private:
  std::vector<std::string>* m_log;
};

std::vector<std::string> Send(QWidget* w, std::vector<std::string>* log) {
  log->clear();
  QEvent probe(kProbe);
  QApplication::sendEvent(w, &probe);
  return *log;
}

using Log = std::vector<std::string>;

TEST(HookChain, LaterHookFirstDefaultPassesOnAndRemovalKeepsTheRest) {
  Log log;
  CSubclassWndMap& map = CSubclassWndMap::GetHookMap();
  RecordingWindow window(&log);
  RecordingHook a("a", &log), b("b", &log);
  EXPECT_TRUE(a.HookWindow(&window));
  EXPECT_TRUE(b.HookWindow(&window));
  EXPECT_TRUE(a.IsHooked());
  EXPECT_EQ(map.Lookup(&window), &b);
  EXPECT_EQ(map.Chain(&window), (std::vector<CSubclassWnd*>{&b, &a}));
  EXPECT_EQ(b.NextHook(), &a);
  EXPECT_EQ(a.NextHook(), nullptr);
  // The later hook first; Default reaches the earlier one, then the window.
  EXPECT_EQ(Send(&window, &log), (Log{"b", "a", "window"}));

  // A hook that handles the event keeps it from everything after it.
  b.swallow = true;
  EXPECT_EQ(Send(&window, &log), (Log{"b"}));
  b.swallow = false;

  // Removing the earlier hook keeps the window hooked by the later one.
  EXPECT_TRUE(a.HookWindow(nullptr));
  EXPECT_FALSE(a.IsHooked());
  EXPECT_TRUE(map.Holds(&window));
  EXPECT_EQ(map.Lookup(&window), &b);
  EXPECT_EQ(Send(&window, &log), (Log{"b", "window"}));
  // Removing the last puts the window back as it was.
  b.HookWindow(nullptr);
  EXPECT_FALSE(map.Holds(&window));
  EXPECT_EQ(Send(&window, &log), (Log{"window"}));

  // Hooking another window takes the hook off the first.
  RecordingWindow other(&log);
  a.HookWindow(&window);
  a.HookWindow(&other);
  EXPECT_FALSE(map.Holds(&window));
  EXPECT_EQ(Send(&window, &log), (Log{"window"}));
  EXPECT_EQ(Send(&other, &log), (Log{"a", "window"}));

  // RemoveAll takes every hook off, first hook first.
  b.HookWindow(&other);
  map.RemoveAll(&other);
  EXPECT_FALSE(a.IsHooked());
  EXPECT_FALSE(b.IsHooked());
  EXPECT_FALSE(map.Holds(&other));
}

TEST(HookChain, AWindowThatGoesAwayLetsGoOfEveryHookAndAHookThatGoesAwayLeavesItsWindow) {
  Log log;
  CSubclassWndMap& map = CSubclassWndMap::GetHookMap();
  const size_t before = map.WindowCount();
  RecordingHook a("a", &log), b("b", &log);
  {
    RecordingWindow window(&log);
    a.HookWindow(&window);
    b.HookWindow(&window);
    EXPECT_EQ(map.WindowCount(), before + 1);
  }
  EXPECT_FALSE(a.IsHooked());
  EXPECT_FALSE(b.IsHooked());
  EXPECT_EQ(a.destroyedCalls, 1);
  EXPECT_EQ(b.destroyedCalls, 1);
  EXPECT_EQ(map.WindowCount(), before);

  RecordingWindow window(&log);
  {
    RecordingHook c("c", &log);
    c.HookWindow(&window);
    a.HookWindow(&window);
    EXPECT_EQ(Send(&window, &log), (Log{"a", "c", "window"}));
  }
  EXPECT_EQ(map.Chain(&window), (std::vector<CSubclassWnd*>{&a}));
  EXPECT_EQ(Send(&window, &log), (Log{"a", "window"}));
  a.HookWindow(nullptr);
}

// ---- hit test ----

TEST(FrameRules, HitTestTable) {
  skin::FrameHitInput in;
  in.window = QSize(200, 150);
  in.close = QRect(184, 2, 12, 10);
  in.minimise = QRect(170, 2, 12, 10);
  in.maximise = QRect(156, 2, 12, 10);
  in.hasMinBox = in.hasMaxBox = in.sizable = true;
  struct Case {
    QPoint p;
    int sizable;  // the code of a sizable, normal window
    int fixed;    // not sizable (or maximised by the skin)
  };
  const Case cases[] = {
      {{184, 2}, skin::kHtClose, skin::kHtClose},
      {{195, 11}, skin::kHtClose, skin::kHtClose},
      {{196, 11}, skin::kHtTopRight, skin::kHtClient},  // past the close box
      {{170, 5}, skin::kHtMinButton, skin::kHtMinButton},
      {{160, 5}, skin::kHtMaxButton, skin::kHtMaxButton},
      {{5, 5}, skin::kHtSysMenu, skin::kHtSysMenu},
      {{20, 20}, skin::kHtSysMenu, skin::kHtSysMenu},
      {{21, 20}, skin::kHtCaption, skin::kHtCaption},
      {{0, 0}, skin::kHtTopLeft, skin::kHtClient},
      {{4, 32}, skin::kHtTopLeft, skin::kHtClient},
      {{4, 33}, skin::kHtLeft, skin::kHtClient},
      {{199, 0}, skin::kHtTopRight, skin::kHtClient},
      {{195, 32}, skin::kHtTopRight, skin::kHtClient},
      {{194, 32}, skin::kHtCaption, skin::kHtCaption},
      {{199, 33}, skin::kHtRight, skin::kHtClient},
      {{0, 149}, skin::kHtBottomLeft, skin::kHtClient},
      {{0, 145}, skin::kHtBottomLeft, skin::kHtClient},
      {{0, 144}, skin::kHtLeft, skin::kHtClient},
      {{199, 149}, skin::kHtBottomRight, skin::kHtClient},
      {{100, 149}, skin::kHtBottom, skin::kHtClient},
      {{100, 145}, skin::kHtBottom, skin::kHtClient},
      {{100, 0}, skin::kHtTop, skin::kHtClient},
      {{100, 4}, skin::kHtTop, skin::kHtClient},
      {{100, 5}, skin::kHtCaption, skin::kHtCaption},
      {{100, 32}, skin::kHtCaption, skin::kHtCaption},
      {{100, 33}, skin::kHtClient, skin::kHtClient},
      {{100, 100}, skin::kHtClient, skin::kHtClient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
    in.sizable = true;
    in.maximised = false;
    EXPECT_EQ(skin::FrameHitTest(in, c.p), c.sizable);
    in.sizable = false;
    EXPECT_EQ(skin::FrameHitTest(in, c.p), c.fixed);
    in.sizable = true;
    in.maximised = true;
    EXPECT_EQ(skin::FrameHitTest(in, c.p), c.fixed);
  }
  // Without the boxes the minimise and maximise rectangles are caption.
  in.maximised = false;
  in.hasMinBox = in.hasMaxBox = false;
  EXPECT_EQ(skin::FrameHitTest(in, {170, 5}), skin::kHtCaption);
  EXPECT_EQ(skin::FrameHitTest(in, {160, 5}), skin::kHtCaption);
  // Cursors and edges follow the codes.
  EXPECT_EQ(skin::EdgesForHit(skin::kHtBottomRight), Qt::BottomEdge | Qt::RightEdge);
  EXPECT_EQ(skin::CursorForHit(skin::kHtTopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(skin::CursorForHit(skin::kHtCaption), Qt::ArrowCursor);
}

// ---- edge slicing ----

TEST(FrameRules, EdgeSlicesAndSpans) {
  using skin::EdgeSlices;
  using skin::EdgeSpan;
  using skin::EdgeSide;
  // Slices: the tail start never reaches the head; keys outside the image
  // are held inside it.
  EXPECT_EQ(skin::ComputeEdgeSlices(10, 2, 3), (EdgeSlices{2, 7}));
  EXPECT_EQ(skin::ComputeEdgeSlices(10, 4, 8), (EdgeSlices{4, 5}));  // middle one pixel wide
  EXPECT_EQ(skin::ComputeEdgeSlices(10, -3, 0), (EdgeSlices{0, 10}));
  EXPECT_EQ(skin::ComputeEdgeSlices(10, 50, 0), (EdgeSlices{9, 10}));
  EXPECT_EQ(skin::ComputeEdgeSlices(10, 0, -5), (EdgeSlices{0, 10}));
  EXPECT_EQ(skin::ComputeEdgeSlices(10, 0, -2147483647 - 1), (EdgeSlices{0, 10}));
  EXPECT_EQ(skin::ComputeEdgeSlices(1, 0, 0), (EdgeSlices{0, 1}));

  const EdgeSlices s{2, 7};  // head 2, middle 5, tail 3 of a 10-pixel image
  // 17 long: n = 2, three middle copies, the last ending at the edge's end.
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Left, 10, s, 17),
            (std::vector<EdgeSpan>{{0, 0, 2}, {2, 2, 5}, {7, 2, 5}, {12, 2, 5}, {14, 7, 3}}));
  // The bottom leaves out the image's last column; the top also sits one
  // pixel further on.
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Bottom, 10, s, 17).back(), (EdgeSpan{14, 7, 2}));
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Top, 10, s, 17).back(), (EdgeSpan{15, 7, 2}));
  // 5 long, shorter than the image by the middle: n = 0, one middle copy
  // cut to end at the edge, then the tail.
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Right, 10, s, 5),
            (std::vector<EdgeSpan>{{0, 0, 2}, {2, 2, 3}, {2, 7, 3}}));
  // 6 long: (6 - 10) / 5 rounds toward zero, n = 1; the second copy has no
  // room left.
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Right, 10, s, 6),
            (std::vector<EdgeSpan>{{0, 0, 2}, {2, 2, 4}, {3, 7, 3}}));
  // A one-pixel middle repeats one column.
  const auto one = skin::EdgeSpans(EdgeSide::Left, 10, EdgeSlices{4, 5}, 14);
  ASSERT_EQ(one.size(), 1u + 6u + 1u);  // n = 4 / 1 + 1, so six copies
  for (size_t i = 1; i + 1 < one.size(); ++i) EXPECT_EQ(one[i], (EdgeSpan{int(3 + i), 4, 1}));
  // Nothing for an edge of length 0 beyond the head and tail.
  EXPECT_EQ(skin::EdgeSpans(EdgeSide::Left, 10, s, 0), (std::vector<EdgeSpan>{{0, 0, 2}, {-3, 7, 3}}));
}

// ---- a real frame ----

// An image whose red channel is its column (x), green `tag`, blue its row.
QImage Ramp(int w, int h, int tag) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x, tag, y));
  return img;
}

// A title button image of three 12 x 10 pictures: normal, pressed, hover.
QImage Pictures(QColor normal, QColor pressed, QColor hover) {
  QImage img(36, 10, QImage::Format_RGB32);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) img.setPixel(k * 12 + x, y, (k == 0 ? normal : k == 1 ? pressed : hover).rgb());
  return img;
}

const QColor kCloseN(200, 0, 0), kCloseP(150, 0, 0), kCloseH(250, 0, 0);
const QColor kMaxN(0, 0, 200), kMaxP(0, 0, 150), kMaxH(0, 0, 250);
const QColor kRestoreN(0, 200, 200), kRestoreP(0, 150, 150), kRestoreH(0, 250, 250);
const QColor kMinN(0, 200, 0), kMinP(0, 150, 0), kMinH(0, 250, 0);

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin::SetMessageBoxHook([this](QWidget*, const QString& text, QMessageBox::Icon) { messages.push_back(text); });
    Save("top.bmp", Ramp(10, 6, 11));
    Save("left.bmp", Ramp(4, 10, 22));
    Save("right.bmp", Ramp(4, 10, 33));
    Save("bottom.bmp", Ramp(10, 4, 44));
    Save("close.bmp", Pictures(kCloseN, kCloseP, kCloseH));
    Save("max.bmp", Pictures(kMaxN, kMaxP, kMaxH));
    Save("restore.bmp", Pictures(kRestoreN, kRestoreP, kRestoreH));
    Save("min.bmp", Pictures(kMinN, kMinP, kMinH));
  }
  void TearDown() override {
    skin::SetMessageBoxHook(nullptr);
  }
  void Save(const std::string& name, const QImage& img) {
    ASSERT_TRUE(img.save(QString::fromStdString(dir.file(name)), "BMP"));
  }
  std::string Ini(const std::string& extra) {
    write_text(dir.file("frame.ini"),
              "[Personality]\n"
              "Dlg_Top=top.bmp\nDlg_Left=left.bmp\nDlg_Right=right.bmp\nDlg_Bottom=bottom.bmp\n"
              "Dlg_TopTopHeight=2\nDlg_TopBotHeight=3\n"
              "Dlg_LeftTopHeight=2\nDlg_LeftBotHeight=3\n"
              "Dlg_RightTopHeight=2\nDlg_RightBotHeight=3\n"
              "Dlg_BottomTopHeight=2\nDlg_BottomBotHeight=3\n" +
                  extra);
    return dir.file("frame.ini");
  }
  static std::string Buttons() {
    return "ButtonCount=4\nTextShift=24\nTextShiftVert=0\n"
           "[Button0]\nButtonImage=close.bmp\nAction=0\nXCoord=16\nYCoord=1\n"
           "[Button1]\nButtonImage=min.bmp\nAction=2\nXCoord=44\nYCoord=1\n"
           "[Button2]\nButtonImage=max.bmp\nAction=1\nXCoord=30\nYCoord=1\n"
           "[Button3]\nButtonImage=restore.bmp\nAction=1\nXCoord=30\nYCoord=1\n"
           "[Colours]\nTitleText=255 255 0\nInactiveTitleText=0\t128\t255\n";
  }
  // A shown, skinned window with minimise and maximise boxes.
  std::unique_ptr<QDialog> Window(CDlgSkinWin& frame, QSize size) {
    auto d = std::make_unique<QDialog>();
    d->setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    d->resize(size);
    EXPECT_TRUE(frame.InstallSkin(d.get()));
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    return d;
  }

  orvane_test::TempDir dir;
  std::vector<QString> messages;
};

TEST_F(FrameTest, EdgesArePaintedFromTheirSlices) {
  CDlgSkinWin frame;
  ASSERT_TRUE(frame.LoadSkin(Ini("")));
  EXPECT_EQ(frame.Extents(), QMargins(4, 6, 4, 4));
  auto d = Window(frame, {24, 40});
  ASSERT_EQ(d->size(), QSize(24, 40));
  EXPECT_EQ(d->contentsMargins(), QMargins(4, 6, 4, 4));
  const QImage shot = d->grab().toImage();
  auto column = [&](int x, int y) { return qRed(shot.pixel(x, y)); };
  auto tag = [&](int x, int y) { return qGreen(shot.pixel(x, y)); };

  // The top edge starts at the left edge's width and is 24 - 4 - 4 + 1 = 17
  // long: head 0 1, three middle copies 2..6, the tail's columns 7 and 8
  // one pixel further on, so column 8 lies under the right edge and column
  // 9 is never drawn.
  const int top[] = {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 2, 3, 4, 7};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(tag(4 + i, 0), 11) << i;
    EXPECT_EQ(column(4 + i, 0), top[i]) << i;
  }
  // The bottom edge: its tail ends at the edge's end without the last column.
  const int bottom[] = {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 6, 2, 3, 7, 8};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(tag(4 + i, 37), 44) << i;
    EXPECT_EQ(column(4 + i, 37), bottom[i]) << i;
  }
  // The left and right edges run the full height: rows 0 1, then 2..6
  // repeated, the last copy cut to three rows, the tail 7 8 9 at the end.
  auto row = [&](int x, int y) { return qBlue(shot.pixel(x, y)); };
  const std::pair<int, int> left[] = {{0, 0}, {1, 1}, {2, 2}, {6, 6}, {7, 2}, {36, 6}, {37, 7}, {38, 8}, {39, 9}};
  for (const auto& [y, r] : left) {
    EXPECT_EQ(tag(0, y), 22) << y;
    EXPECT_EQ(row(0, y), r) << y;
    EXPECT_EQ(tag(21, y), 33) << y;
    EXPECT_EQ(row(23, y), r) << y;
  }
  // The bottom edge, one pixel longer than the gap and drawn last, covers
  // the right edge's first column with its middle.
  EXPECT_EQ(tag(20, 37), 44);
  EXPECT_EQ(column(20, 37), 6);
  EXPECT_EQ(tag(20, 35), 33);
}

TEST_F(FrameTest, TitleButtonsFollowTheMouse) {
  CDlgSkinWin frame;
  ASSERT_TRUE(frame.LoadSkin(Ini(Buttons())));
  auto d = Window(frame, {200, 150});
  EXPECT_EQ(frame.CloseRect(), QRect(184, 1, 12, 10));
  EXPECT_EQ(frame.MinimiseRect(), QRect(156, 1, 12, 10));
  EXPECT_EQ(frame.MaximiseRect(), QRect(170, 1, 12, 10));
  auto shown = [&](const QRect& r) { return QColor(d->grab().toImage().pixel(r.center())); };
  EXPECT_EQ(shown(frame.CloseRect()), kCloseN);
  EXPECT_EQ(shown(frame.MaximiseRect()), kMaxN);
  EXPECT_EQ(shown(frame.MinimiseRect()), kMinN);

  const QPoint close = frame.CloseRect().center();
  MoveTo(d.get(), close);
  EXPECT_EQ(frame.HoverCode(), skin::kHtClose);
  EXPECT_EQ(shown(frame.CloseRect()), kCloseH);
  QTest::mousePress(d.get(), Qt::LeftButton, Qt::NoModifier, close);
  EXPECT_EQ(frame.PressedCode(), skin::kHtClose);
  EXPECT_EQ(shown(frame.CloseRect()), kCloseP);
  // Moving into the client area clears the hover.
  QTest::mouseRelease(d.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  MoveTo(d.get(), QPoint(100, 100));
  EXPECT_EQ(frame.HoverCode(), 0);
  EXPECT_EQ(shown(frame.CloseRect()), kCloseN);
  EXPECT_TRUE(d->isVisible()) << "a release away from where the press was closes nothing";

  // Maximise fills the work area; the maximise button shows and answers
  // with the restore picture's rectangle.
  const QRect normal = d->geometry();
  QTest::mouseClick(d.get(), Qt::LeftButton, Qt::NoModifier, frame.MaximiseRect().center());
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kMaximised);
  EXPECT_EQ(d->geometry(), d->screen()->availableGeometry());
  const QRect restore = frame.MaximiseRect();
  EXPECT_EQ(restore, QRect(d->width() - 30, 1, 12, 10));
  EXPECT_EQ(shown(restore), kRestoreN);
  EXPECT_EQ(frame.HitTest(restore.center()), skin::kHtMaxButton);
  // No sizing borders while maximised.
  EXPECT_EQ(frame.HitTest(QPoint(1, 60)), skin::kHtClient);
  EXPECT_EQ(frame.HitTest(QPoint(60, 1)), skin::kHtClient);
  QTest::mouseClick(d.get(), Qt::LeftButton, Qt::NoModifier, restore.center());
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kNormal);
  EXPECT_EQ(d->geometry(), normal);
  EXPECT_EQ(frame.HitTest(QPoint(1, 60)), skin::kHtLeft);

  // Double-clicking the caption maximises and restores.
  QTest::mouseDClick(d.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kMaximised);
  QTest::mouseDClick(d.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kNormal);
  EXPECT_EQ(d->geometry(), normal);

  // Minimise, and back.
  QTest::mouseClick(d.get(), Qt::LeftButton, Qt::NoModifier, frame.MinimiseRect().center());
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kMinimised);
  EXPECT_TRUE(d->isMinimized());
  frame.Restore();
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kNormal);
  EXPECT_FALSE(d->isMinimized());

  // Press and release on the close button close the window.
  QTest::mouseClick(d.get(), Qt::LeftButton, Qt::NoModifier, close);
  EXPECT_FALSE(d->isVisible());
}

TEST_F(FrameTest, SystemMenuOnTheCaption) {
  skin_test::MapTranslator translator({{"SysMenu.Maximize", "Maximise"}, {"SysMenu.Close", "Close"}});
  CDlgSkinWin frame;
  ASSERT_TRUE(frame.LoadSkin(Ini(Buttons())));
  auto d = Window(frame, {200, 150});
  QTest::mousePress(d.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 20));
  QMenu* menu = frame.SystemMenu();
  EXPECT_TRUE(menu->isVisible());
  auto action = [&](int id) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->data().toInt() == id) return a;
    return nullptr;
  };
  ASSERT_NE(action(CDlgSkinWin::kScMaximize), nullptr);
  EXPECT_EQ(action(CDlgSkinWin::kScMaximize)->text(), "Maximise");
  EXPECT_EQ(action(CDlgSkinWin::kScClose)->text(), "Close");
  EXPECT_FALSE(action(CDlgSkinWin::kScRestore)->isEnabled());
  action(CDlgSkinWin::kScMaximize)->trigger();
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kMaximised);
  menu->hide();
  frame.SystemMenu();
  EXPECT_TRUE(action(CDlgSkinWin::kScRestore)->isEnabled());
  EXPECT_FALSE(action(CDlgSkinWin::kScMaximize)->isEnabled());
  action(CDlgSkinWin::kScRestore)->trigger();
  EXPECT_EQ(frame.WindowState(), CDlgSkinWin::kNormal);
  action(CDlgSkinWin::kScClose)->trigger();
  EXPECT_FALSE(d->isVisible());
}

TEST_F(FrameTest, TitleTextColoursAndUninstall) {
  Save("top.bmp", Ramp(10, 24, 11));  // a band tall enough for text
  CDlgSkinWin frame;
  ASSERT_TRUE(frame.LoadSkin(Ini(Buttons())));
  EXPECT_EQ(frame.TitleTextColor(), QColor(255, 255, 0));
  EXPECT_EQ(frame.InactiveTitleTextColor(), QColor(0, 128, 255));
  auto d = Window(frame, {200, 150});
  d->setWindowTitle("Skinned title");
  EXPECT_EQ(frame.Title(), "Skinned title");
  EXPECT_TRUE(d->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(frame.TitleTextRect(), QRect(24, 0, 200 - 10 + 7 - 24, 24));
  auto hasColour = [&](QColor c) {
    const QImage shot = d->grab().toImage();
    const QRect r = frame.TitleTextRect();
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (QColor(shot.pixel(x, y)) == c) return true;
    return false;
  };
  QApplication::setActiveWindow(d.get());
  EXPECT_TRUE(frame.IsActive());
  EXPECT_TRUE(hasColour(QColor(255, 255, 0)));
  EXPECT_FALSE(hasColour(QColor(0, 128, 255)));
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  EXPECT_FALSE(frame.IsActive());
  EXPECT_TRUE(hasColour(QColor(0, 128, 255)));

  // Taking the frame off gives the window its own frame and margins back.
  frame.HookWindow(nullptr);
  EXPECT_FALSE(d->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(d->contentsMargins(), QMargins());
  EXPECT_FALSE(frame.InstallSkin(nullptr));
  QWidget child(d.get());
  EXPECT_FALSE(frame.InstallSkin(&child));  // only top-level windows
}

TEST_F(FrameTest, TransparentColourCutsTheShapeOutOfTheTopAndSides) {
  // Magenta in the top image's first two columns and the left image's first
  // column: the top-left corner of the window is cut away.
  QImage top = Ramp(10, 6, 11), left = Ramp(4, 10, 22);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 2; ++x) top.setPixel(x, y, qRgb(255, 0, 255));
  for (int y = 0; y < 10; ++y) left.setPixel(0, y, qRgb(255, 0, 255));
  // A magenta pixel on the close button lets the frame show through.
  QImage close = Pictures(kCloseN, kCloseP, kCloseH);
  close.setPixel(5, 5, qRgb(255, 0, 255));
  Save("top.bmp", top);
  Save("left.bmp", left);
  Save("close.bmp", close);
  CDlgSkinWin frame;
  ASSERT_TRUE(frame.LoadSkin(Ini("UsesTran=1\nButtonCount=1\n[Button0]\nButtonImage=close.bmp\nXCoord=16\n"
                                 "[Colours]\nTransColor=255 0 255\n")));
  EXPECT_TRUE(frame.UsesTransparency());
  EXPECT_EQ(frame.TransColor(), QColor(255, 0, 255));
  auto d = Window(frame, {200, 150});
  const QRegion mask = d->mask();
  ASSERT_FALSE(mask.isEmpty());
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));    // left edge, column 0
  EXPECT_FALSE(mask.contains(QPoint(0, 100)));  // left edge lower down
  EXPECT_TRUE(mask.contains(QPoint(1, 100)));
  EXPECT_TRUE(mask.contains(QPoint(100, 100)));  // the inside stays
  EXPECT_TRUE(mask.contains(QPoint(100, 148)));  // the bottom edge stays
  // The mask follows a new size.
  d->resize(260, 150);
  EXPECT_TRUE(d->mask().contains(QPoint(250, 100)));
  // The close picture's magenta pixel is not drawn: the top edge shows.
  const QImage shot = d->grab().toImage();
  const QPoint hole = frame.CloseRect().topLeft() + QPoint(5, 5);
  EXPECT_NE(QColor(shot.pixel(hole)), QColor(255, 0, 255));
  EXPECT_EQ(qGreen(shot.pixel(hole)), 11);
  EXPECT_EQ(QColor(shot.pixel(hole + QPoint(1, 0))), kCloseN);
}

TEST_F(FrameTest, ButtonImgCountBelowOneFailsWithOneMessage) {
  for (const char* count : {"0", "-2"}) {
    messages.clear();
    CDlgSkinWin frame;
    EXPECT_FALSE(frame.LoadSkin(Ini(std::string("ButtonImgCount=") + count +
                                    "\nButtonCount=1\n[Button0]\nButtonImage=close.bmp\nXCoord=16\n")));
    EXPECT_FALSE(frame.IsLoaded());
    EXPECT_EQ(messages.size(), 1u) << count;
    QDialog d;
    EXPECT_FALSE(frame.InstallSkin(&d));
  }
  // Without title buttons the count divides nothing: the skin loads.
  messages.clear();
  CDlgSkinWin frame;
  EXPECT_TRUE(frame.LoadSkin(Ini("ButtonImgCount=0\n")));
  EXPECT_TRUE(messages.empty());
  // A count of 1: the whole image is the button.
  EXPECT_TRUE(frame.LoadSkin(Ini("ButtonImgCount=1\nButtonCount=1\n[Button0]\nButtonImage=close.bmp\nXCoord=40\n")));
  QDialog d;
  d.resize(200, 100);
  ASSERT_TRUE(frame.InstallSkin(&d));
  EXPECT_EQ(frame.CloseRect(), QRect(160, 0, 36, 10));
}

TEST_F(FrameTest, LongImageValuesAndMissingImages) {
  // A value far longer than any fixed buffer: its file name part is used.
  const std::string longFolder = std::string(995, 'x') + "\\deeper/";
  write_text(dir.file("long.ini"), "[Personality]\nDlg_Top=" + longFolder + "top.bmp\nDlg_Left=" + longFolder +
                                      "left.bmp\nDlg_Right=right.bmp\nDlg_Bottom=C:\\skin\\bottom.bmp\n");
  CDlgSkinWin frame;
  EXPECT_TRUE(frame.LoadSkin(dir.file("long.ini")));
  EXPECT_EQ(frame.Extents(), QMargins(4, 6, 4, 4));
  // The first missing image fails the load; no message is shown for it.
  write_text(dir.file("missing.ini"), "[Personality]\nDlg_Top=top.bmp\nDlg_Left=nothing.bmp\n");
  EXPECT_FALSE(frame.LoadSkin(dir.file("missing.ini")));
  EXPECT_FALSE(frame.IsLoaded());
  EXPECT_TRUE(messages.empty());
  // A later good load works again.
  EXPECT_TRUE(frame.LoadSkin(Ini("")));
}

}  // namespace

namespace {

// Places and shifts near the ends of int: held to the coordinate limit when
// read, so nothing wraps while the frame is laid out, painted or hit-tested
// (the sanitizer stops the test at any overflow).
TEST_F(FrameTest, ExtremeNumbersInTheSkinAreHeldInRange) {
  constexpr int kLimit = skin::kSkinCoordinateLimit;
  for (const int big : {INT_MAX, INT_MIN}) {
    SCOPED_TRACE(big);
    const std::string v = std::to_string(big);
    const int held = big > 0 ? kLimit : -kLimit;
    CDlgSkinWin frame;
    ASSERT_TRUE(frame.LoadSkin(Ini("ButtonCount=3\nTextShift=" + v + "\nTextShiftVert=" + v +
                                   "\n[Button0]\nButtonImage=close.bmp\nAction=0\nXCoord=" + v + "\nYCoord=" + v +
                                   "\n[Button1]\nButtonImage=min.bmp\nAction=2\nXCoord=" + v +
                                   "\nYCoord=1\n[Button2]\nButtonImage=max.bmp\nAction=1\nXCoord=30\nYCoord=" + v +
                                   "\n")));
    auto d = Window(frame, {200, 150});
    // A 12-pixel picture whose right edge lies `held` pixels left of the
    // window's right edge.
    EXPECT_EQ(frame.CloseRect(), QRect(200 - held, held, 12, 10));
    EXPECT_EQ(frame.MinimiseRect(), QRect(200 - held, 1, 12, 10));
    EXPECT_EQ(frame.MaximiseRect(), QRect(170, held, 12, 10));
    EXPECT_EQ(frame.TitleTextRect(), big > 0 ? QRect(kLimit, kLimit, 0, 0)
                                             : QRect(-kLimit, -kLimit, 197 + kLimit, 6 + kLimit));
    EXPECT_EQ(frame.HitTest({100, 20}), skin::kHtCaption);
    EXPECT_EQ(frame.HitTest({100, 100}), skin::kHtClient);
    EXPECT_FALSE(d->grab().isNull());
    frame.Maximise();
    EXPECT_FALSE(d->grab().isNull());
    frame.Restore();
  }
  EXPECT_EQ(skin::StoredTitleButtonRect(INT_MIN, INT_MAX, {36, 10}, 3), QRect(-kLimit - 12, kLimit, 12, 10));
  EXPECT_EQ(skin::TitleTextRect(200, INT_MIN, 0, 10, 7, 6), QRect(-kLimit, 0, 197 + kLimit, 6));
}

}  // namespace
