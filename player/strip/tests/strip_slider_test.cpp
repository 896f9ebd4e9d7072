// The position slider: pixel and position, clamps, grab and jump, the two
// messages, a channel narrower than the thumb, keys and the active images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "player/strip/replayer_slider.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

SliderGeometry Example() {
  SliderGeometry g;
  g.minimum = 0;
  g.maximum = 1000;
  g.channel = 280;
  g.thumb = 10;
  return g;
}

TEST(SliderGeometry, PixelAndPositionTable) {
  const SliderGeometry g = Example();
  struct Case {
    int pos, pixel;
  } cases[] = {{0, 5}, {500, 140}, {1000, 275}, {250, 72}};
  for (const Case& c : cases) {
    EXPECT_EQ(g.PixelFromPos(c.pos), c.pixel) << c.pos;
  }
  for (const Case& c : {Case{0, 5}, Case{500, 140}, Case{1000, 275}}) EXPECT_EQ(g.PosFromPixel(c.pixel), c.pos);
  // Past the ends.
  EXPECT_EQ(g.ClampCentre(-50), 5);
  EXPECT_EQ(g.ClampCentre(400), 275);
  EXPECT_EQ(g.ClampPos(1200), 1000);
  EXPECT_EQ(g.ClampPos(-3), 0);
  // Grab or jump: 4 pixels beside the centre of a 10-pixel thumb grabs it,
  // 6 pixels away jumps.
  EXPECT_EQ(g.DragOffset(144, 140), 4);
  EXPECT_EQ(g.DragOffset(136, 140), -4);
  EXPECT_EQ(g.DragOffset(146, 140), 0);
  EXPECT_EQ(g.DragOffset(145, 140), 5);

  // Margins move the track's ends.
  SliderGeometry m = g;
  m.marginStart = 10;
  m.marginEnd = 20;
  EXPECT_EQ(m.PixelFromPos(0), 15);
  EXPECT_EQ(m.PixelFromPos(1000), 255);
  EXPECT_EQ(m.PosFromPixel(255), 1000);
}

TEST(SliderGeometry, ChannelNarrowerThanTheThumbMapsToTheMinimum) {
  for (int channel : {-70, 0, 4, 10}) {
    SliderGeometry g = Example();
    g.channel = channel;
    SCOPED_TRACE(channel);
    for (int pos : {0, 500, 1000}) EXPECT_EQ(g.PixelFromPos(pos), 5);
    for (int pixel : {-100, 0, 5, 300}) EXPECT_EQ(g.PosFromPixel(pixel), 0);
  }
  SliderGeometry empty = Example();
  empty.maximum = 0;  // an empty range
  EXPECT_EQ(empty.PixelFromPos(0), 5);
  EXPECT_EQ(empty.PosFromPixel(200), 0);
}

// A slider with a 40 x 13 track (grey, active green) and a 10 x 13 thumb
// (white, active red), channel 280.
class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto save = [&](const char* name, int w, QColor c) {
      QImage img(w, 13, QImage::Format_RGB32);
      img.fill(c);
      ASSERT_TRUE(img.save(QString::fromStdString(dir.file(name)), "BMP"));
    };
    save("track.bmp", 40, QColor(80, 80, 80));
    save("track_over.bmp", 40, QColor(0, 160, 0));
    save("thumb.bmp", 10, QColor(255, 255, 255));
    save("thumb_over.bmp", 10, QColor(255, 0, 0));
    orvane_test::write_text(dir.file("replayer_config.ini"),
                           "[MainSettings]\nSlider_Slider_Up=track.bmp\nSlider_Slider_Over=track_over.bmp\n"
                           "Slider_Thumb_Up=thumb.bmp\nSlider_Thumb_Over=thumb_over.bmp\n");
    parent.resize(400, 40);
    ASSERT_TRUE(slider->Create(QRect(), &parent, CReplayerSlider::kControlId));
    slider->SetRange(0, 1000, false);
    slider->LoadSkin(dir.path(), "/replayer_config.ini");
    const QRect rect(100, 8, 280, 13);
    slider->SetChannelWidth(rect);
    slider->setGeometry(rect);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  void Press(int x) { QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 6)); }
  void Move(int x) {
    QMouseEvent e(QEvent::MouseMove, QPoint(x, 6), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &e);
  }
  void Release(int x) { QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 6)); }

  orvane_test::TempDir dir;
  QWidget parent;
  CReplayerSlider* slider = new CReplayerSlider(&parent);
};

TEST_F(SliderTest, LoadsItsSkinAndClampsPositions) {
  EXPECT_TRUE(slider->IsTrackLoaded());
  EXPECT_TRUE(slider->IsThumbLoaded());
  EXPECT_EQ(slider->ThumbWidth(), 10);
  EXPECT_EQ(slider->ChannelWidth(), 280);
  EXPECT_EQ(slider->ChannelHeight(), 13);
  EXPECT_EQ(slider->PixelFromPos(500), 140);
  slider->SetPos(1500);
  EXPECT_EQ(slider->GetPos(), 1000);
  slider->SetPos(-1);
  EXPECT_EQ(slider->GetPos(), 0);

  // The picture: active track left of the thumb, track right of it.
  slider->SetPos(500);
  const QImage shown = slider->Render();
  EXPECT_EQ(shown.pixelColor(50, 6), QColor(0, 160, 0));
  EXPECT_EQ(shown.pixelColor(140, 6), QColor(255, 255, 255));  // the thumb
  EXPECT_EQ(shown.pixelColor(200, 6), QColor(80, 80, 80));     // widened past the 40-pixel image
  EXPECT_EQ(shown.pixelColor(279, 6), QColor(80, 80, 80));
}

TEST_F(SliderTest, GrabJumpDragAndTheMessages) {
  QSignalSpy moved(slider, &CReplayerSlider::positionMoved);
  QSignalSpy seeks(slider, &CReplayerSlider::seekRequested);
  slider->SetPos(500);  // centre 140

  // A click 4 pixels beside the centre grabs the thumb: no move, no
  // position message, and one seek with the position on release.
  Press(144);
  EXPECT_EQ(slider->DragOffsetNow(), 4);
  EXPECT_EQ(slider->GetPos(), 500);
  EXPECT_EQ(moved.count(), 0);
  Release(144);
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks[0][0].toInt(), CReplayerSlider::kControlId);
  EXPECT_EQ(seeks[0][1].toInt(), 500);

  // A click 6 pixels away jumps the centre to the mouse.
  Press(146);
  EXPECT_EQ(slider->DragOffsetNow(), 0);
  EXPECT_EQ(slider->GetPos(), slider->PosFromPixel(146));
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved[0][1].toInt(), slider->GetPos());
  // Dragging past either end stops at 5 / 275 and 0 / 1000.
  Move(-40);
  EXPECT_EQ(slider->GetPos(), 0);
  Move(900);
  EXPECT_EQ(slider->GetPos(), 1000);
  const int movesSoFar = moved.count();
  Move(950);  // the centre stays at 275: no message
  EXPECT_EQ(moved.count(), movesSoFar);
  Release(950);
  ASSERT_EQ(seeks.count(), 2);
  EXPECT_EQ(seeks[1][1].toInt(), 1000);
  EXPECT_FALSE(slider->IsDragging());
}

TEST_F(SliderTest, KeysDoNotMoveItAndTheActiveThumbShowsOnlyWhileDragging) {
  slider->SetPos(500);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Left);
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(slider->GetPos(), 500);

  EXPECT_EQ(slider->Render().pixelColor(140, 6), QColor(255, 255, 255));
  Press(140);
  EXPECT_EQ(slider->Render().pixelColor(140, 6), QColor(255, 0, 0));
  Release(140);
  EXPECT_EQ(slider->Render().pixelColor(140, 6), QColor(255, 255, 255));

  // A disabled slider takes no clicks and draws no thumb.
  QSignalSpy seeks(slider, &CReplayerSlider::seekRequested);
  slider->Enable(false);
  Press(200);
  Release(200);
  EXPECT_EQ(seeks.count(), 0);
  EXPECT_EQ(slider->GetPos(), 500);
}

TEST_F(SliderTest, NarrowChannelMapsEveryPixelToZero) {
  const QRect narrow(100, 8, 6, 13);
  slider->SetChannelWidth(narrow);
  slider->setGeometry(narrow);
  QSignalSpy seeks(slider, &CReplayerSlider::seekRequested);
  slider->SetPos(700);
  EXPECT_EQ(slider->PixelFromPos(700), 5);
  Press(3);
  Move(5);
  Release(5);
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks[0][1].toInt(), 0);
  slider->Render();  // paints without trouble
}

TEST_F(SliderTest, MissingOverImageLeavesThePartUnloaded) {
  orvane_test::write_text(dir.file("replayer_config.ini"),
                         "[MainSettings]\nSlider_Slider_Up=track.bmp\nSlider_Slider_Over=none.bmp\n"
                         "Slider_Thumb_Up=thumb.bmp\n");
  slider->LoadSkin(dir.path(), "/replayer_config.ini");
  EXPECT_FALSE(slider->IsTrackLoaded());
  EXPECT_FALSE(slider->IsThumbLoaded());  // its "over" names only the folder
  slider->Render();
}

}  // namespace
