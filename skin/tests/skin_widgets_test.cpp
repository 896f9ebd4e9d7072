// Labels, links, lamps and the off-screen painter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <vector>

#include "skin/load_bmp.h"
#include "skin/mem_dc.h"
#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"
#include "skin/state_lamp.h"
#include "skin/static_ex.h"

namespace {

// Each case traces one formula, (client - text) / 2 + 1 on each axis; for example (100 - 41) / 2 +
// 1 = 30 across and (20 - 11) / 2 + 1 = 5 down. Text wider than the label falls back to (1, 1),
// and placement 1 puts the text at the corner.
TEST(SkinLabel, TextOriginTable) {
  struct Case {
    int placement;
    QSize client, text;
    QPoint expected;
  } cases[] = {
      {0, {100, 20}, {40, 10}, {31, 6}},
      {0, {100, 20}, {41, 11}, {30, 5}},
      {0, {30, 10}, {80, 14}, {1, 1}},  // wider than the label: starts at 1, clipped
      {1, {100, 20}, {40, 10}, {0, 0}},
      {2, {100, 20}, {40, 10}, {31, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(skin::LabelTextOrigin(c.placement, c.client, c.text), c.expected);
}

// The parent's 40-pixel font is inherited by the label, so the checks below show that measuring
// and placing both use LabelFont and not the inherited font.
TEST(SkinLabel, MeasuresInTheFontItDrawsWith) {
  QWidget parent;
  QFont big = parent.font();
  big.setPixelSize(40);
  parent.setFont(big);
  auto* label = new CStaticEx(&parent);
  label->setGeometry(0, 0, 300, 40);
  label->SetText("Recording");

  // LabelFont stays at most 15 pixels high even though the label inherits a 40-pixel font.
  const QFont drawn = label->LabelFont();
  EXPECT_LE(QFontMetrics(drawn).height(), 15);
  const int width = QFontMetrics(drawn).horizontalAdvance("Recording");
  EXPECT_EQ(label->GetTextWidth("Recording"), width);
  // This is the same origin formula as the table above, applied to a 300-pixel label and the width
  // measured in the drawing font.
  EXPECT_EQ(label->TextOrigin().x(), (300 - width) / 2 + 1);
  // Measured in the window's own font the text would start elsewhere.
  EXPECT_NE(label->TextOrigin().x(), (300 - QFontMetrics(big).horizontalAdvance("Recording")) / 2 + 1);

  // The text is drawn where it is measured: its first dark pixel starts
  // near the computed origin.
  label->SetTextColor(Qt::black);
  label->SetBackColor(Qt::white);
  label->SetOpaque(true);
  parent.resize(300, 40);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  const QImage shown = label->grab().toImage();
  // The scan goes column by column from the left. The break leaves only the row loop, and the
  // outer test on first then ends the column loop.
  int first = -1;
  for (int x = 0; x < shown.width() && first < 0; ++x)
    for (int y = 0; y < shown.height(); ++y)
      if (qGray(shown.pixel(x, y)) < 100) {
        first = x;
        break;
      }
  // The first dark column may sit from one pixel before to four pixels after the computed origin.
  EXPECT_GE(first, label->TextOrigin().x() - 1);
  EXPECT_LE(first, label->TextOrigin().x() + 4);
}

TEST(SkinLabel, LinksOpenOnlyWebAndMailAddresses) {
  std::vector<QUrl> opened;
  skin::SetOpenUrlHook([&](const QUrl& u) {
    opened.push_back(u);
    return true;
  });
  struct Case {
    QString url;
    bool opens;
  } cases[] = {
      {"http://example.com/help", true},
      {"  https://example.com/a?b=c  ", true},
      {"mailto:support@example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"calc.exe", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"   ", false},
      {"", false},
  };
  // Each case checks that IsOpenableLink and a real click agree. The click at (10, 10) falls
  // inside the 100 x 20 label.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    EXPECT_EQ(skin::IsOpenableLink(c.url), c.opens);
    opened.clear();
    CStaticEx label;
    label.resize(100, 20);
    label.SetText("help");
    label.SetLink(c.url, true, true, Qt::blue);
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    // The trimmed URL is kept even when it will not open.
    EXPECT_EQ(label.Url(), c.url.trimmed());  // the stored URL is trimmed
  }

  // A label that is no link opens nothing and never changes colour.
  opened.clear();
  CStaticEx plain;
  plain.resize(100, 20);
  plain.SetTextColor(Qt::red);
  plain.SetHoverColor(Qt::green);
  // Enter is sent straight to the widget, so no real pointer movement is needed.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&plain, &enter);
  EXPECT_FALSE(plain.IsHovering());
  EXPECT_EQ(plain.CurrentTextColor(), QColor(Qt::red));
  QTest::mouseClick(&plain, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);

  // A link takes its hover colour under the pointer and shows a hand.
  CStaticEx link;
  link.SetTextColor(Qt::red);
  link.SetLink("https://example.com", true, true, Qt::green);
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(link.LabelFont().underline());
  QApplication::sendEvent(&link, &enter);
  EXPECT_EQ(link.CurrentTextColor(), QColor(Qt::green));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  EXPECT_EQ(link.CurrentTextColor(), QColor(Qt::red));
  skin::SetOpenUrlHook(nullptr);
}

TEST(SkinLamp, ShowsLitForAnyNonZeroState) {
  QImage lit(30, 30, QImage::Format_RGB32), unlit(30, 30, QImage::Format_RGB32);
  lit.fill(Qt::yellow);
  unlit.fill(Qt::darkGray);
  lit.setPixelColor(0, 0, Qt::red);
  QWidget parent;
  // The lamp is made without a parent; Create places it in parent, which then owns it and deletes
  // it.
  CStateLamp* lamp = new CStateLamp;
  ASSERT_TRUE(lamp->Create(&lit, &unlit, QRect(5, 6, 10, 8), &parent));
  EXPECT_EQ(lamp->parentWidget(), &parent);
  EXPECT_EQ(lamp->geometry(), QRect(5, 6, 10, 8));
  // The lit picture is cut from the picture's own top-left corner, not from the lamp's position
  // (5, 6); the red pixel at (0, 0) shows this.
  EXPECT_EQ(lamp->LitImage().size(), QSize(10, 8));  // the top-left part
  EXPECT_EQ(lamp->LitImage().pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(lamp->GetState(), 0);
  EXPECT_EQ(QColor(lamp->grab().toImage().pixel(5, 5)), QColor(Qt::darkGray));
  // State 2 also shows lit, not only state 1.
  lamp->SetState(2);
  EXPECT_EQ(QColor(lamp->grab().toImage().pixel(5, 5)), QColor(Qt::yellow));
  lamp->SetState(1);
  // CurrentImage returns the stored lit picture itself, not a copy.
  EXPECT_EQ(&lamp->CurrentImage(), &lamp->LitImage());
}

TEST(SkinMemDC, DeliversThePictureInOnePieceAtTheSamePlace) {
  QImage target(40, 30, QImage::Format_RGB32);
  target.fill(Qt::blue);
  {
    QPainter paint(&target);
    paint.setBackground(Qt::white);
    const QRect area(10, 5, 20, 15);
    {
      // Drawing through mem goes to an off-screen picture but keeps the target's coordinates.
      CMemDC mem(&paint, &area);
      EXPECT_TRUE(mem.IsOffScreen());
      mem->setPen(Qt::red);
      mem->drawLine(10, 5, 29, 5);  // the area's top row, in the target's coordinates
      // Nothing reaches the target before the end.
      EXPECT_EQ(target.pixelColor(10, 5), QColor(Qt::blue));
    }
  }
  // The off-screen picture reaches the target only when mem is destroyed at the end of its scope.
  EXPECT_EQ(target.pixelColor(10, 5), QColor(Qt::red));
  EXPECT_EQ(target.pixelColor(29, 5), QColor(Qt::red));
  // Pixels that were not drawn take the painter's background colour, which filled the off-screen
  // picture.
  EXPECT_EQ(target.pixelColor(10, 6), QColor(Qt::white));  // the background colour
  EXPECT_EQ(target.pixelColor(9, 5), QColor(Qt::blue));    // outside the area
  EXPECT_EQ(target.pixelColor(30, 5), QColor(Qt::blue));
}

TEST(SkinMemDC, CopyFirstKeepsTheTarget) {
  QImage target(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) target.setPixel(x, y, qRgb(x * 5, y * 7, 99));
  const QImage before = target.copy();
  {
    QPainter paint(&target);
    paint.setBackground(Qt::white);
    const QRect area(3, 4, 25, 20);
    // With the third argument true, the off-screen picture starts as a copy of the area, so an
    // empty scope writes back exactly what was there.
    CMemDC mem(&paint, &area, true);
  }
  EXPECT_EQ(target, before);

  // A translated painter: the area is in its logical coordinates.
  {
    QPainter paint(&target);
    paint.translate(5, 5);
    const QRect area(0, 0, 10, 10);
    CMemDC mem(&paint, &area, true);
    mem->fillRect(QRect(0, 0, 1, 1), Qt::green);
  }
  // Logical (0, 0) under the translation lands on target pixel (5, 5); only that one pixel
  // changes.
  EXPECT_EQ(target.pixelColor(5, 5), QColor(Qt::green));
  EXPECT_EQ(target.pixelColor(6, 6), before.pixelColor(6, 6));
}

TEST(SkinDrawing, TileBltAndThreeBand) {
  QImage src(4, 6, QImage::Format_RGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) src.setPixel(x, y, qRgb(x * 10, y * 10, 0));
  QImage target(10, 20, QImage::Format_RGB32);
  target.fill(Qt::white);
  QPainter p(&target);
  // The 3 x 2 source part repeats across the target rectangle. Pixel (3, 2) maps to 3 mod 3 = 0
  // and 2 mod 2 = 0, which is source (1, 1), and so does (9, 4).
  CLoadBmp::TileBlt(p, src, QRect(0, 0, 10, 5), QRect(1, 1, 3, 2));
  EXPECT_EQ(target.pixel(0, 0), src.pixel(1, 1));
  EXPECT_EQ(target.pixel(3, 2), src.pixel(1, 1));
  EXPECT_EQ(target.pixel(9, 4), src.pixel(1, 1));
  // An empty source part draws nothing.
  CLoadBmp::TileBlt(p, src, QRect(0, 0, 10, 5), QRect());  // nothing to tile

  EXPECT_EQ(CLoadBmp::DrawThreeBand(p, QImage(), QRect(0, 0, 10, 20), 1, 2), 0);
  EXPECT_EQ(CLoadBmp::DrawThreeBand(p, src, QRect(0, 0, 10, 20), 4, 2), 0);
  ASSERT_EQ(CLoadBmp::DrawThreeBand(p, src, QRect(0, 0, 4, 20), 2, 4), 1);
  // Painting ends before the pixels are read back.
  p.end();
  // The top rows copy in place and the bottom rows line up with the rectangle's bottom, so row 19
  // takes source row 5. Between them source row 2 repeats, at rows 2 and 4.
  EXPECT_EQ(target.pixel(0, 1), src.pixel(0, 1));    // top band at the top
  EXPECT_EQ(target.pixel(0, 2), src.pixel(0, 2));    // middle band tiled
  EXPECT_EQ(target.pixel(0, 4), src.pixel(0, 2));
  EXPECT_EQ(target.pixel(0, 19), src.pixel(0, 5));   // bottom band at the bottom
  EXPECT_EQ(target.pixel(0, 18), src.pixel(0, 4));
}

}  // namespace
