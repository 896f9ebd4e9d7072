// The skinned button: the picture of each state, the mouse (drag off and
// back, release outside, double click), masks and the drawing modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "skin/cx_skin_button.h"
#include "skin/skin_geometry.h"

namespace {

QImage Solid(QSize size, QColor color) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(color);
  return img;
}

const QColor kNormal(10, 20, 30), kPressed(200, 0, 0), kHover(0, 200, 0), kDisabled(90, 90, 90);

// A shown parent with one 40 x 30 button at (10, 10) skinned in four colours.
struct Fixture {
  Fixture() {
    parent.resize(100, 60);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(1, 2, 3));
    parent.setPalette(pal);
    button = new CxSkinButton(&parent);
    button->setGeometry(10, 10, 40, 30);
    const QImage n = Solid({40, 30}, kNormal), p = Solid({40, 30}, kPressed), h = Solid({40, 30}, kHover),
                 d = Solid({40, 30}, kDisabled);
    button->SetSkin(&n, &p, &h, &d, nullptr, skin::kDrawStretched, 0, nullptr, 0);
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  // The colour in the middle of the button as painted.
  QColor Shown() { return QColor(button->grab().toImage().pixel(20, 15)); }

  QWidget parent;
  CxSkinButton* button;
};

TEST(SkinButton, PictureOfEachState) {
  Fixture f;
  EXPECT_EQ(f.button->CurrentPicture(), skin::ButtonPicture::Normal);
  EXPECT_EQ(f.Shown(), kNormal);

  QTest::mouseMove(f.button, QPoint(20, 15));
  EXPECT_TRUE(f.button->IsHover());
  EXPECT_EQ(f.Shown(), kHover);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.button, &leave);
  EXPECT_FALSE(f.button->IsHover());
  EXPECT_EQ(f.Shown(), kNormal);

  // Pressing shows the pressed image even though hover was set.
  QTest::mouseMove(f.button, QPoint(22, 16));
  ASSERT_TRUE(f.button->IsHover());
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_FALSE(f.button->IsHover());
  EXPECT_TRUE(f.button->IsCaptured());
  EXPECT_EQ(f.Shown(), kPressed);
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_FALSE(f.button->IsCaptured());

  f.button->setEnabled(false);
  EXPECT_EQ(f.button->CurrentPicture(), skin::ButtonPicture::Disabled);
  EXPECT_EQ(f.Shown(), kDisabled);
}

TEST(SkinButton, DragOffAndBackAndReleaseOutside) {
  Fixture f;
  QSignalSpy clicks(f.button, &QAbstractButton::clicked);
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(f.Shown(), kPressed);

  // Held and dragged off: the button shows up; back on: down again.
  QMouseEvent off(QEvent::MouseMove, QPoint(70, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.button, &off);
  EXPECT_FALSE(f.button->isDown());
  EXPECT_EQ(f.Shown(), kNormal);
  QMouseEvent on(QEvent::MouseMove, QPoint(20, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.button, &on);
  EXPECT_TRUE(f.button->isDown());
  EXPECT_EQ(f.Shown(), kPressed);

  // Released outside: no click.
  QApplication::sendEvent(f.button, &off);
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(70, 15));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(f.Shown(), kNormal);

  // Released over it: one click.
  QTest::mouseClick(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SkinButton, DoubleClickGivesTwoClicks) {
  Fixture f;
  QSignalSpy clicks(f.button, &QAbstractButton::clicked);
  // What the window system delivers for a double click.
  const QPoint at(20, 15);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.button, &e);
  }
  EXPECT_EQ(clicks.count(), 2);
}

TEST(SkinButton, PictureChoiceTable) {
  using P = skin::ButtonPicture;
  struct Case {
    skin::ButtonPaintState s;
    P expected;
  } cases[] = {
      // latched, enabled, pressed, hover, hasNormal, hasPressed, hasHover, hasDisabled
      {{false, true, false, false, true, true, true, true}, P::Normal},
      {{false, true, false, true, true, true, true, true}, P::Hover},
      {{false, true, false, true, true, true, false, true}, P::Normal},  // no hover image
      {{false, true, true, true, true, true, true, true}, P::Pressed},
      {{false, true, true, false, true, false, true, true}, P::Face},     // pressed, no image
      {{false, true, false, false, false, true, true, true}, P::Face},    // no normal image
      {{false, false, false, false, true, true, true, true}, P::Disabled},
      {{false, false, false, false, true, true, true, false}, P::Face},
      {{true, true, false, false, true, true, true, true}, P::Pressed},   // latched
      {{true, true, false, false, true, false, true, true}, P::Normal},   // latched, no pressed image
      {{true, false, false, false, false, false, false, false}, P::Face},
  };
  for (const Case& c : cases) EXPECT_EQ(skin::ChooseButtonPicture(c.s), c.expected);

  // A latched button without a pressed image paints its normal one.
  QWidget parent;
  parent.resize(50, 40);
  auto* b = new CxSkinButton(&parent);
  b->setGeometry(0, 0, 40, 30);
  const QImage n = Solid({40, 30}, kNormal);
  b->SetSkin(&n, nullptr, nullptr, nullptr, nullptr, skin::kDrawStretched, 0, nullptr, 0);
  b->SetLatched(1);
  EXPECT_EQ(QColor(b->grab().toImage().pixel(20, 15)), kNormal);
  // The disabled image falls back to the normal one.
  EXPECT_EQ(b->DisabledImage().pixelColor(0, 0), kNormal);
}

TEST(SkinButton, ClampAndTextOriginTables) {
  const std::pair<int, int> modes[] = {{7, 3}, {3, 3}, {2, 2}, {1, 1}, {0, 0}, {-2, 0}};
  for (auto [in, out] : modes) EXPECT_EQ(skin::ClampDrawMode(in), out) << in;
  EXPECT_EQ(skin::ClampFocusOffset(-5), 0);
  EXPECT_EQ(skin::ClampFocusOffset(3), 3);

  CxSkinButton b;
  b.SetSkin(nullptr, nullptr, nullptr, nullptr, nullptr, 7, 0, nullptr, -5);
  EXPECT_EQ(b.DrawMode(), 3);
  EXPECT_EQ(b.FocusOffset(), 0);
  b.SetSkin(nullptr, nullptr, nullptr, nullptr, nullptr, -2, 1, nullptr, 2);
  EXPECT_EQ(b.DrawMode(), 0);
  EXPECT_EQ(b.Border(), 1);

  // Centred start (x, y) = (20, 8); offset 4.
  const QPoint c(20, 8);
  struct Case {
    int align;
    std::optional<QPoint> expected;
  } cases[] = {
      {0, QPoint(21, 9)}, {1, QPoint(4, 9)}, {2, QPoint(36, 9)},
      {3, QPoint(21, 4)}, {4, QPoint(21, 12)}, {5, std::nullopt}, {-1, std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(skin::ButtonTextOrigin(k.align, 4, c), k.expected) << k.align;
  EXPECT_EQ(skin::CentredTextStart(100, 20, 60, 12), QPoint(20, 4));
  EXPECT_EQ(skin::CentredTextStart(10, 5, 60, 12), QPoint(0, 0));

  // Right alignment with offset 4: the text ends 4 pixels left of the edge.
  QWidget parent;
  auto* right = new CxSkinButton(&parent);
  right->setGeometry(0, 0, 120, 24);
  right->setText("Play");
  right->SetAlign(2);
  right->SetOffset(4);
  const int textWidth = QFontMetrics(right->TextFont()).horizontalAdvance("Play");
  ASSERT_TRUE(right->TextOrigin().has_value());
  const int end = right->TextOrigin()->x() + textWidth;
  EXPECT_GE(end, 120 - 4 - 1);
  EXPECT_LE(end, 120 - 4);
  right->SetAlign(5);
  EXPECT_FALSE(right->TextOrigin().has_value());
}

TEST(SkinButton, RoundMaskShapesTheButton) {
  QImage mask(41, 41, QImage::Format_RGB32);
  mask.fill(Qt::white);
  {
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPoint(20, 20), 20, 20);
  }
  const QRegion disc = skin::RegionFromMask(mask);
  EXPECT_TRUE(disc.contains(QPoint(20, 20)));
  EXPECT_TRUE(disc.contains(QPoint(20, 1)));
  EXPECT_FALSE(disc.contains(QPoint(1, 1)));
  EXPECT_FALSE(disc.contains(QPoint(39, 39)));

  QWidget parent;
  parent.resize(100, 100);
  auto* b = new CxSkinButton(&parent);
  b->setGeometry(5, 5, 80, 80);
  const QImage n = Solid({41, 41}, kNormal);
  // Draw mode 0 sizes the button to the mask.
  b->SetSkin(&n, nullptr, nullptr, nullptr, &mask, skin::kDrawNormal, 0, nullptr, 0);
  EXPECT_EQ(b->size(), QSize(41, 41));
  EXPECT_FALSE(b->HasEmptyMask());
  EXPECT_EQ(b->mask(), disc);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QSignalSpy clicks(b, &QAbstractButton::clicked);
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SkinButton, AllWhiteMaskPaintsNothingAndTakesNoClicks) {
  QImage white(30, 20, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_TRUE(skin::RegionFromMask(white).isEmpty());
  EXPECT_TRUE(skin::RegionFromMask(QImage()).isEmpty());

  Fixture f;
  QSignalSpy clicks(f.button, &QAbstractButton::clicked);
  const QImage n = Solid({40, 30}, kNormal);
  f.button->SetSkin(&n, &n, &n, &n, &white, skin::kDrawStretched, 0, nullptr, 0);
  EXPECT_TRUE(f.button->HasEmptyMask());
  // Not "no mask": the button's own paint draws nothing over the parent.
  const QImage shown = f.parent.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(30, 25)), QColor(1, 2, 3));
  QTest::mouseClick(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(clicks.count(), 0);

  // A later skin without a mask makes it a whole button again.
  f.button->SetSkin(&n, &n, &n, &n, nullptr, skin::kDrawStretched, 0, nullptr, 0);
  EXPECT_FALSE(f.button->HasEmptyMask());
  QTest::mouseClick(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SkinButton, DrawModesAndTheTiler) {
  // A 3 x 2 image: left column red, others blue.
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(Qt::blue);
  img.setPixelColor(0, 0, Qt::red);
  img.setPixelColor(0, 1, Qt::red);

  auto draw = [&](int mode, const QImage& image) {
    QImage target(10, 5, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter p(&target);
    CxSkinButton::DrawBitmap(p, image, QRect(1, 1, 7, 3), mode);
    p.end();
    return target;
  };
  QImage tiled = draw(skin::kDrawTiled, img);
  EXPECT_EQ(tiled.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(tiled.pixelColor(4, 1), QColor(Qt::red));   // second tile
  EXPECT_EQ(tiled.pixelColor(7, 3), QColor(Qt::red));   // third tile, cut, second row of tiles
  EXPECT_EQ(tiled.pixelColor(8, 1), QColor(Qt::white)); // outside the rectangle

  QImage normal = draw(skin::kDrawNormal, img);
  EXPECT_EQ(normal.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(normal.pixelColor(4, 1), QColor(Qt::white));  // only the top-left part

  QImage centred = draw(skin::kDrawCentred, img);
  // At (1, 1) + ((7 - 3) / 2, (3 - 2) / 2) = (3, 1).
  EXPECT_EQ(centred.pixelColor(2, 1), QColor(Qt::white));
  EXPECT_EQ(centred.pixelColor(3, 1), QColor(Qt::red));
  EXPECT_EQ(centred.pixelColor(4, 2), QColor(Qt::blue));
  EXPECT_EQ(centred.pixelColor(3, 3), QColor(Qt::white));

  // Nothing to tile: no image, or one without width or height, in any mode.
  for (int mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(draw(mode, QImage()).pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(draw(mode, QImage(0, 5, QImage::Format_RGB32)).pixelColor(1, 1), QColor(Qt::white));
  }
  EXPECT_TRUE(skin::TileBlits(QSize(0, 5), QRect(0, 0, 100, 100)).empty());
  EXPECT_TRUE(skin::TileBlits(QSize(5, 0), QRect(0, 0, 100, 100)).empty());
  EXPECT_TRUE(skin::TileBlits(QSize(5, 5), QRect()).empty());
  const std::vector<skin::Blit> tiles = skin::TileBlits(QSize(4, 4), QRect(0, 0, 10, 5));
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles.back(), (skin::Blit{QRect(8, 4, 2, 1), QRect(0, 0, 2, 1)}));
}

TEST(SkinButton, TooltipSetTwiceShowsTheSecondText) {
  CxSkinButton b;
  b.SetToolTipText("Play");
  b.SetToolTipText("Fastx2");
  EXPECT_EQ(b.toolTip(), "Fastx2");
  EXPECT_EQ(b.SetTextColor(QColor(255, 0, 0)), QColor(255, 255, 255));
}

}  // namespace
