// The three-state push button and the picture helpers: nine-slice cells
// (also on a button smaller than its borders), the magenta cut-out, the
// button's states with the mouse and the space bar, a shape made once per
// size (never while painting), the skin file (a long "Bitmap" value,
// borders near the ends of int), and
// CEnBitmap/CMyBitmap loading, drawing and regions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <climits>
#include <string>

#include "skin/en_bitmap.h"
#include "skin/skin_geometry.h"
#include "skin/skin_push_button.h"
#include "skin/skin_resource.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using orvane_test::write_text;
using skin::StretchBlit;

const QColor kMagenta(255, 0, 255);

// A mouse move delivered to w itself (QTest moves the real cursor, which
// sends nothing when it is already there).
void MoveTo(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(PushButtonRules, CellsStatesAndNineSlices) {
  // Five cells of a 103-pixel image: widths by integer division.
  EXPECT_EQ(skin::ButtonSkinCell({103, 8}, 0), QRect(0, 0, 20, 8));
  EXPECT_EQ(skin::ButtonSkinCell({103, 8}, 1), QRect(20, 0, 21, 8));
  EXPECT_EQ(skin::ButtonSkinCell({103, 8}, 4), QRect(82, 0, 21, 8));
  EXPECT_EQ(skin::ButtonSkinCell({103, 8}, 5), QRect());
  EXPECT_EQ(skin::ButtonSkinCell({4, 8}, 0), QRect(0, 0, 0, 8));

  // Drawing states to cells; cell 4 is never shown.
  const std::pair<int, std::optional<int>> cells[] = {{0, 0}, {1, 3}, {2, 1}, {3, 3}, {4, 2}, {5, std::nullopt},
                                                      {-1, std::nullopt}};
  for (const auto& [state, cell] : cells) EXPECT_EQ(skin::CellForDrawState(state), cell) << state;
  // enabled, hover, pressed, focused -> state.
  EXPECT_EQ(skin::PushButtonDrawState(false, true, true, true), 4);
  EXPECT_EQ(skin::PushButtonDrawState(true, true, true, true), 2);
  EXPECT_EQ(skin::PushButtonDrawState(true, true, false, true), 1);
  EXPECT_EQ(skin::PushButtonDrawState(true, false, true, true), 3);  // pressed, pointer elsewhere
  EXPECT_EQ(skin::PushButtonDrawState(true, false, false, true), 3);
  EXPECT_EQ(skin::PushButtonDrawState(true, false, true, false), 0);

  // A 20 x 10 cell at x 20 onto 30 x 14 with borders top 3, bottom 2,
  // left 4, right 5: corners 1:1, then the edges and the centre stretched.
  const QRect cell(20, 0, 20, 10);
  EXPECT_EQ(skin::NineSliceBlits(cell, {30, 14}, 3, 2, 4, 5),
            (std::vector<StretchBlit>{
                {QRect(0, 0, 4, 3), QRect(20, 0, 4, 3)},
                {QRect(25, 0, 5, 3), QRect(35, 0, 5, 3)},
                {QRect(0, 12, 4, 2), QRect(20, 8, 4, 2)},
                {QRect(25, 12, 5, 2), QRect(35, 8, 5, 2)},
                {QRect(4, 0, 21, 3), QRect(24, 0, 11, 3)},
                {QRect(4, 12, 21, 2), QRect(24, 8, 11, 2)},
                {QRect(0, 3, 4, 9), QRect(20, 3, 4, 5)},
                {QRect(25, 3, 5, 9), QRect(35, 3, 5, 5)},
                {QRect(4, 3, 21, 9), QRect(24, 3, 11, 5)},
            }));
  // A button smaller than its borders: the four corners at their places,
  // nothing stretched into empty or inside-out rectangles.
  EXPECT_EQ(skin::NineSliceBlits(cell, {6, 4}, 3, 2, 4, 5),
            (std::vector<StretchBlit>{
                {QRect(0, 0, 4, 3), QRect(20, 0, 4, 3)},
                {QRect(1, 0, 5, 3), QRect(35, 0, 5, 3)},
                {QRect(0, 2, 4, 2), QRect(20, 8, 4, 2)},
                {QRect(1, 2, 5, 2), QRect(35, 8, 5, 2)},
            }));
  // No borders: only the centre, the whole cell stretched.
  EXPECT_EQ(skin::NineSliceBlits(cell, {7, 3}, 0, 0, -4, 0),
            (std::vector<StretchBlit>{{QRect(0, 0, 7, 3), QRect(20, 0, 20, 10)}}));
  EXPECT_TRUE(skin::NineSliceBlits(cell, {0, 0}, 0, 0, 0, 0).empty());
}

// The five-cell skin image: cell k is 20 x 12 in its own colour with a
// 2-pixel border of its own darker colour, and magenta corners (2 x 2).
QColor CellColour(int k) { return QColor(40 * (k + 1), 100, 200 - 30 * k); }
QColor BorderColour(int k) { return QColor(40 * (k + 1), 10, 20); }

QImage FiveCells() {
  QImage img(100, 12, QImage::Format_RGB32);
  for (int k = 0; k < 5; ++k)
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool border = x < 2 || x >= 18 || y < 2 || y >= 10;
        const bool corner = (x < 2 || x >= 18) && (y < 2 || y >= 10);
        img.setPixel(20 * k + x, y, (corner ? kMagenta : border ? BorderColour(k) : CellColour(k)).rgb());
      }
  return img;
}

class PushButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FiveCells().save(QString::fromStdString(dir.file("cells.bmp")), "BMP"));
    Ini("Bitmap=cells.bmp\nTopHeight=2\nBottomHeight=2\nLeftWidth=2\nRightWidth=2\nTrans=7\n");
  }
  std::string Ini(const std::string& body) {
    write_text(dir.file("skin.ini"), "[Buttons]\n" + body);
    return dir.file("skin.ini");
  }
  orvane_test::TempDir dir;
};

TEST_F(PushButtonTest, SkinFileAndCellsPaintedNineSlice) {
  CSkinResource res;
  CButtonSkin& skin = res.ButtonSkin();
  EXPECT_FALSE(skin.loaded);
  ASSERT_TRUE(skin.LoadSkin(dir.file("skin.ini")));
  EXPECT_TRUE(skin.loaded);
  EXPECT_EQ(skin.topHeight, 2);
  EXPECT_EQ(skin.rightWidth, 2);
  EXPECT_EQ(skin.trans, 7);

  // Normal state onto 60 x 30: corners 1:1 (magenta), border stretched,
  // the centre in the cell's colour.
  const QImage normal = skin.RenderState(0, {60, 30});
  EXPECT_EQ(QColor(normal.pixel(0, 0)), kMagenta);
  EXPECT_EQ(QColor(normal.pixel(59, 29)), kMagenta);
  EXPECT_EQ(QColor(normal.pixel(2, 0)), BorderColour(0));
  EXPECT_EQ(QColor(normal.pixel(30, 15)), CellColour(0));
  EXPECT_EQ(QColor(skin.RenderState(1, {60, 30}).pixel(30, 15)), CellColour(3));
  EXPECT_EQ(QColor(skin.RenderState(2, {60, 30}).pixel(30, 15)), CellColour(1));
  EXPECT_EQ(QColor(skin.RenderState(4, {60, 30}).pixel(30, 15)), CellColour(2));
  // A state without a cell draws nothing (the black of a new picture).
  EXPECT_EQ(QColor(skin.RenderState(9, {60, 30}).pixel(30, 15)), QColor(Qt::black));
  // Smaller than its borders: corners only, nothing stretched.
  const QImage tiny = skin.RenderState(0, {3, 3});
  EXPECT_EQ(QColor(tiny.pixel(0, 0)), kMagenta);
  EXPECT_EQ(QColor(tiny.pixel(2, 2)), kMagenta);
  EXPECT_EQ(QColor(tiny.pixel(2, 0)), kMagenta);  // the top-right corner drawn at x = 1

  // A 999-character value: only its file name counts.
  EXPECT_TRUE(skin.LoadSkin(Ini("Bitmap=" + std::string(989, 'p') + "/cells.bmp\n")));
  EXPECT_EQ(skin.topHeight, 0);
  // Empty or missing values and missing images leave it not loaded.
  for (const char* body : {"Bitmap=\n", "TopHeight=3\n", "Bitmap=missing.bmp\n", "Bitmap=folder/\n"}) {
    EXPECT_FALSE(skin.LoadSkin(Ini(body))) << body;
    EXPECT_FALSE(skin.loaded);
  }
}

// A shown parent holding one 60 x 30 skinned button at (10, 10).
struct ButtonFixture {
  explicit ButtonFixture(CButtonSkin* skin) {
    parent.resize(100, 60);
    button = new CSkinButton(&parent);
    button->setGeometry(10, 10, 60, 30);
    button->SetButtonSkin(skin);
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  QColor Shown() { return QColor(button->grab().toImage().pixel(30, 15)); }
  QWidget parent;
  CSkinButton* button;
};

TEST_F(PushButtonTest, MagentaIsCutOutOfTheButton) {
  CButtonSkin skin;
  ASSERT_TRUE(skin.LoadSkin(dir.file("skin.ini")));
  ButtonFixture f(&skin);
  const QRegion shape = f.button->Shape();
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(59, 29)));
  EXPECT_TRUE(shape.contains(QPoint(2, 0)));
  EXPECT_TRUE(shape.contains(QPoint(30, 15)));
  EXPECT_EQ(f.button->mask(), shape);
  // Clicks on a magenta corner go to the window below.
  EXPECT_EQ(f.parent.childAt(QPoint(10, 10)), nullptr);
  EXPECT_EQ(f.parent.childAt(QPoint(40, 25)), f.button);
  // The pointer over a magenta corner does not hover.
  MoveTo(f.button, QPoint(1, 1));
  EXPECT_FALSE(f.button->IsHover());
  MoveTo(f.button, QPoint(30, 15));
  EXPECT_TRUE(f.button->IsHover());

  // The shape follows the size.
  f.button->resize(80, 40);
  EXPECT_TRUE(f.button->Shape().contains(QPoint(77, 20)));
  EXPECT_FALSE(f.button->Shape().contains(QPoint(79, 39)));

  // A face all magenta leaves no button: it paints nothing and takes no
  // clicks.
  QImage all(100, 12, QImage::Format_RGB32);
  all.fill(kMagenta);
  ASSERT_TRUE(all.save(QString::fromStdString(dir.file("magenta.bmp")), "BMP"));
  CButtonSkin empty;
  ASSERT_TRUE(empty.LoadSkin(Ini("Bitmap=magenta.bmp\n")));
  f.button->SetButtonSkin(&empty);
  EXPECT_TRUE(f.button->Shape().isEmpty());
  EXPECT_TRUE(f.button->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(f.parent.childAt(QPoint(40, 25)), nullptr);
}

TEST_F(PushButtonTest, TheShapeIsSetWhenTheSizeOrSkinChangesNeverWhilePainting) {
  CButtonSkin skin;
  ASSERT_TRUE(skin.LoadSkin(dir.file("skin.ini")));
  ButtonFixture f(&skin);
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  f.button->installEventFilter(&counter);
  // A mask of our own: a paint that reshaped the button would replace it
  // (and ask for another paint).
  const QRegion sentinel(0, 0, 7, 7);
  f.button->setMask(sentinel);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  counter.paints = 0;
  f.button->repaint();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(f.button->mask(), sentinel);
  // A new size makes the shape again.
  f.button->resize(61, 30);
  EXPECT_EQ(f.button->mask(), f.button->Shape());
  EXPECT_TRUE(f.button->Shape().contains(QPoint(58, 15)));
  f.button->removeEventFilter(&counter);
}

TEST_F(PushButtonTest, StatesMouseAndSpaceBar) {
  CButtonSkin skin;
  ASSERT_TRUE(skin.LoadSkin(dir.file("skin.ini")));
  ButtonFixture f(&skin);
  QSignalSpy clicks(f.button, &QAbstractButton::clicked);
  // The only focusable child took the focus when the window came up.
  EXPECT_TRUE(f.button->hasFocus());
  EXPECT_EQ(f.Shown(), CellColour(3));
  f.button->clearFocus();
  EXPECT_EQ(f.Shown(), CellColour(0));

  MoveTo(f.button, QPoint(30, 15));
  EXPECT_EQ(f.button->DrawState(), 1);
  EXPECT_EQ(f.Shown(), CellColour(3));
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  EXPECT_EQ(f.button->DrawState(), 2);
  EXPECT_EQ(f.Shown(), CellColour(1));
  EXPECT_TRUE(f.button->hasFocus());
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  EXPECT_EQ(clicks.count(), 1);
  // Hover is cleared by the click; the focus shows cell 3.
  EXPECT_FALSE(f.button->IsHover());
  EXPECT_EQ(f.button->DrawState(), 3);
  EXPECT_EQ(f.Shown(), CellColour(3));

  // Pressed, then the pointer leaves (over a magenta corner): releasing
  // there sends no click.
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  MoveTo(f.button, QPoint(1, 1), Qt::LeftButton);
  EXPECT_FALSE(f.button->IsHover());
  EXPECT_EQ(f.button->DrawState(), 3);  // focused, pointer elsewhere
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  EXPECT_EQ(clicks.count(), 1);

  // A double click (press, release, double click, release) is one click.
  MoveTo(f.button, QPoint(30, 15));
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  QTest::mouseDClick(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  EXPECT_EQ(clicks.count(), 2);

  // The space bar presses and releases.
  QTest::keyPress(f.button, Qt::Key_Space);
  EXPECT_TRUE(f.button->IsPressed());
  QTest::keyRelease(f.button, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 3);

  // Disabled shows cell 2 whatever else holds.
  EXPECT_TRUE(f.button->EnableButton(false));
  EXPECT_EQ(f.button->DrawState(), 4);
  EXPECT_EQ(f.Shown(), CellColour(2));
  f.button->EnableButton(true);

  // A round shape.
  EXPECT_TRUE(f.button->SetRoundShape());
  EXPECT_FALSE(f.button->Shape().contains(QPoint(1, 1)));
  EXPECT_TRUE(f.button->Shape().contains(QPoint(25, 25)));
}

TEST_F(PushButtonTest, WithoutALoadedSkinItIsAPlainButtonThatNeverHovers) {
  CButtonSkin skin;  // not loaded
  ButtonFixture f(&skin);
  QSignalSpy clicks(f.button, &QAbstractButton::clicked);
  EXPECT_TRUE(f.button->Shape().isEmpty());
  EXPECT_TRUE(f.button->mask().isEmpty());
  MoveTo(f.button, QPoint(30, 15));
  EXPECT_FALSE(f.button->IsHover());
  // A press sets hover itself, so press and release click.
  QTest::mouseClick(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
  EXPECT_EQ(clicks.count(), 1);
  f.button->setText("Plain");
  EXPECT_FALSE(f.button->grab().isNull());
}

// ---- CEnBitmap and CMyBitmap ----

TEST(Bitmaps, LoadingKeepsOrReplacesAndBackgrounds) {
  orvane_test::TempDir dir;
  QImage a(8, 4, QImage::Format_RGB32), b(3, 3, QImage::Format_RGB32);
  a.fill(Qt::red);
  b.fill(Qt::blue);
  ASSERT_TRUE(a.save(QString::fromStdString(dir.file("a.bmp")), "BMP"));
  ASSERT_TRUE(b.save(QString::fromStdString(dir.file("b.jpg")), "JPEG"));
  // A picture with a transparent pixel.
  QImage t(2, 1, QImage::Format_ARGB32);
  t.setPixel(0, 0, qRgba(0, 0, 0, 0));
  t.setPixel(1, 0, qRgba(10, 20, 30, 255));
  ASSERT_TRUE(t.save(QString::fromStdString(dir.file("t.png")), "PNG"));
  write_text(dir.file("junk.bmp"), "not a picture");

  CMyBitmap bmp;
  EXPECT_EQ(bmp.GetWidth(), 0);
  EXPECT_FALSE(bmp.Draw(*std::make_unique<QPainter>().get(), 0, 0));
  EXPECT_TRUE(bmp.LoadImage(dir.file("a.bmp"), 0));
  EXPECT_EQ(bmp.GetWidth(), 8);
  EXPECT_EQ(bmp.GetHeight(), 4);
  // A second load fails and keeps the picture; a reload replaces it.
  EXPECT_FALSE(bmp.LoadImage(dir.file("b.jpg"), 0));
  EXPECT_EQ(bmp.GetWidth(), 8);
  EXPECT_TRUE(bmp.ReloadImage(dir.file("b.jpg")));
  EXPECT_EQ(bmp.GetWidth(), 3);
  EXPECT_FALSE(bmp.ReloadImage(dir.file("junk.bmp")));
  EXPECT_FALSE(bmp.IsLoaded());
  EXPECT_FALSE(bmp.ReloadImage(dir.file("missing.bmp")));

  CEnBitmap over;
  ASSERT_TRUE(over.LoadImage(dir.file("t.png"), qRgb(0, 255, 0)));
  EXPECT_EQ(QColor(over.Image().pixel(0, 0)), QColor(0, 255, 0));
  EXPECT_EQ(over.Image().pixel(1, 0) & 0xFFFFFFu, qRgb(10, 20, 30) & 0xFFFFFFu);
  CEnBitmap clear;
  ASSERT_TRUE(clear.LoadImage(dir.file("t.png"), CEnBitmap::kNoBackground));
  EXPECT_EQ(qAlpha(clear.Image().pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(clear.Image().pixel(1, 0)), 255);

  EXPECT_FALSE(CEnBitmap::LoadFromBuffer(QByteArray("garbage")).has_value());
  EXPECT_FALSE(CEnBitmap::LoadFromBuffer(QByteArray()).has_value());
  EXPECT_FALSE(clear.AttachPicture(a, 0));  // a picture is held already
}

TEST(Bitmaps, QtResources) {
  // A picture that Qt Widgets carries among its own resources.
  const QString res = ":/qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png";
  qint64 size = 0;
  ASSERT_TRUE(CEnBitmap::GetResource(res, nullptr, &size));
  EXPECT_GT(size, 0);
  QByteArray bytes;
  qint64 small = size - 1;
  EXPECT_FALSE(CEnBitmap::GetResource(res, &bytes, &small));
  EXPECT_TRUE(CEnBitmap::GetResource(res, &bytes, &size));
  EXPECT_EQ(bytes.size(), size);
  EXPECT_FALSE(CEnBitmap::GetResource(":/no/such/thing.png", nullptr, &size));
  EXPECT_FALSE(CEnBitmap::GetResource("/etc/hostname", nullptr, &size));  // only resources
  CMyBitmap bmp;
  EXPECT_TRUE(bmp.LoadResourceImage(res, 0));
  EXPECT_EQ(bmp.GetWidth(), 16);
}

TEST(Bitmaps, DrawingAndRegions) {
  // 4 x 3: magenta in the first column, grey elsewhere, one red pixel.
  QImage img(4, 3, QImage::Format_RGB32);
  img.fill(QColor(90, 90, 90));
  for (int y = 0; y < 3; ++y) img.setPixel(0, y, kMagenta.rgb());
  img.setPixel(2, 1, qRgb(255, 0, 0));
  CMyBitmap bmp;
  ASSERT_TRUE(bmp.AttachPicture(img, 0));

  auto same = [](const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); };
  EXPECT_TRUE(same(bmp.CreateRegion(kMagenta.rgb()), QRegion(1, 0, 3, 3)));
  EXPECT_TRUE(same(bmp.CreateRegion(qRgb(1, 2, 3)), QRegion(0, 0, 4, 3)));  // no key pixel
  CMyBitmap all;
  QImage m(3, 2, QImage::Format_RGB32);
  m.fill(kMagenta);
  ASSERT_TRUE(all.AttachPicture(m, 0));
  EXPECT_TRUE(all.CreateRegion(kMagenta.rgb()).isEmpty());

  QImage target(10, 6, QImage::Format_RGB32);
  auto fresh = [&] { target.fill(Qt::white); };
  auto at = [&](int x, int y) { return QColor(target.pixel(x, y)); };
  {
    fresh();
    QPainter p(&target);
    EXPECT_TRUE(bmp.DrawTransparent(p, 5, 2, kMagenta.rgb()));
  }
  EXPECT_EQ(at(5, 2), QColor(Qt::white));  // the key leaves the target
  EXPECT_EQ(at(6, 2), QColor(90, 90, 90));
  EXPECT_EQ(at(7, 3), QColor(255, 0, 0));
  {
    fresh();
    QPainter p(&target);
    const QRect part(1, 1, 2, 2);
    EXPECT_TRUE(bmp.DrawPart(p, 0, 0, part, 0, false));
    EXPECT_TRUE(bmp.DrawPart(p, 5, 0, QRect(0, 0, 2, 2), kMagenta.rgb(), true));
  }
  EXPECT_EQ(at(1, 0), QColor(255, 0, 0));
  EXPECT_EQ(at(2, 0), QColor(Qt::white));
  EXPECT_EQ(at(5, 0), QColor(Qt::white));
  EXPECT_EQ(at(6, 0), QColor(90, 90, 90));
  {
    fresh();
    QPainter p(&target);
    EXPECT_TRUE(bmp.DrawToRect(p, QRect(1, 1, 2, 2)));  // cut to the rectangle
    EXPECT_TRUE(bmp.StretchDraw(p, QRect(4, 0, 8, 6)));
    EXPECT_FALSE(bmp.StretchDraw(p, QRect(0, 0, 0, 5)));
  }
  EXPECT_EQ(at(1, 1), kMagenta);
  EXPECT_EQ(at(2, 2), QColor(90, 90, 90));
  EXPECT_EQ(at(3, 3), QColor(Qt::white));
  EXPECT_EQ(at(4, 0), kMagenta);  // stretched twice: columns 4 and 5 are column 0
  EXPECT_EQ(at(5, 5), kMagenta);
  EXPECT_EQ(at(8, 2), QColor(255, 0, 0));
  {
    fresh();
    QPainter p(&target);
    // A part reaching outside the picture draws what is inside, in place.
    const QRect outside(-1, -1, 3, 3);
    EXPECT_TRUE(bmp.Draw(p, 0, 0, &outside));
  }
  EXPECT_EQ(at(0, 0), QColor(Qt::white));
  EXPECT_EQ(at(1, 1), kMagenta);
  EXPECT_EQ(at(2, 2), QColor(90, 90, 90));
}

}  // namespace

namespace {

// Borders near the ends of int are held to the coordinate limit when read;
// painting any state then adds nothing that wraps (the sanitizer stops the
// test at any overflow).
TEST_F(PushButtonTest, ExtremeBordersAreHeldInRange) {
  constexpr int kLimit = skin::kSkinCoordinateLimit;
  for (const int big : {INT_MAX, INT_MIN}) {
    SCOPED_TRACE(big);
    const std::string v = std::to_string(big);
    CButtonSkin skin;
    ASSERT_TRUE(skin.LoadSkin(Ini("Bitmap=cells.bmp\nTopHeight=" + v + "\nBottomHeight=" + v + "\nLeftWidth=" + v +
                                  "\nRightWidth=" + v + "\n")));
    const int held = big > 0 ? kLimit : -kLimit;
    EXPECT_EQ(skin.topHeight, held);
    EXPECT_EQ(skin.bottomHeight, held);
    EXPECT_EQ(skin.leftWidth, held);
    EXPECT_EQ(skin.rightWidth, held);
    for (int state = 0; state < 5; ++state) EXPECT_EQ(skin.RenderState(state, {30, 14}).size(), QSize(30, 14));
    CSkinButton button;
    button.resize(30, 14);
    button.SetButtonSkin(&skin);
    EXPECT_FALSE(button.grab().isNull());
  }
  // Borders past the limit slice as the limit: the four corners only.
  const QRect cell(60, 0, 20, 12);
  const auto huge = skin::NineSliceBlits(cell, {30, 14}, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  EXPECT_EQ(huge, skin::NineSliceBlits(cell, {30, 14}, kLimit, kLimit, kLimit, kLimit));
  EXPECT_EQ(huge.size(), 4u);
}

}  // namespace
