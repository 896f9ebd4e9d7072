// The skin loader: "replayer_config.ini", the eight strip buttons with their
// numbers and image cuts, defaults, tooltips through the translator, the
// widened background and a failing image.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "skin/load_bmp.h"
#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"
#include "skin/tests/map_translator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using orvane_test::write_text;

// Each pixel of a state image tells where it is and which state it shows.
QRgb StatePixel(int x, int y, int state) { return qRgb(x % 256, y, 40 * state + (x / 256)); }

QImage StateImage(int state, int w = 400, int h = 40) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, StatePixel(x, y, state));
  return img;
}

// True when image is the rect-sized part at rect of state image `state`.
bool IsCut(const QImage& image, const QRect& rect, int state) {
  if (image.size() != rect.size()) return false;
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (StatePixel(rect.x() + x, rect.y() + y, state) & 0xFFFFFF)) return false;
  return true;
}

const char* kBaseSkin =
    "[MainSettings]\n"
    "BackImage_Up=up.bmp\n"
    "BackImage_Over=over.bmp\n"
    "BackImage_Down=down.bmp\n"
    "BackImage_Disable=disable.bmp\n"
    "BackImage_Log=log.bmp\n"
    "MainWindow_Size=450, 29\n"
    "[MainButtons]\n"
    "Play_IsVisible=1\n"
    "Play_Position=10, 5, 42, 37\n"
    "Play_TipText=PlayTip\n"
    "Play_Align=2\n"
    "Play_Offset=3\n"
    "Pause_IsVisible=0\n"
    "Pause_Position=50, 5, 72, 25\n"
    "Stop_IsVisible=1\n"
    "Stop_Position=80, 5, 102, 25\n"
    "Stop_TextColor=255, 0, 0\n"
    "Fast_IsVisible=1\n"
    "Fast_Position=110, 5, 132, 25\n"
    "Fast_TipText=Translate.Faster\n"
    "Slower_IsVisible=1\n"
    "Slower_Position=140,5,162,25\n"
    "Next_IsVisible=1\n"
    "Next_Position=170,5,192,25\n"
    "Front_IsVisible=1\n"
    "Front_Position=200,5,222,25\n"
    "BFast_IsVisible=1\n"
    "BFast_Position=230,5,252,25\n";

class SkinLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin::SetMessageBoxHook([this](QWidget*, const QString& text, QMessageBox::Icon icon) {
      messages.push_back(text);
      icons.push_back(icon);
    });
    fs::create_directories(dir.dir() + "Skin");
    for (int s = 0; s < 4; ++s) {
      const char* names[] = {"up.bmp", "over.bmp", "down.bmp", "disable.bmp"};
      ASSERT_TRUE(StateImage(s).save(QString::fromStdString(dir.dir() + "Skin/" + names[s]), "BMP"));
    }
    // The background: 300 columns, each its own colour.
    QImage log(300, 29, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
      for (int y = 0; y < 29; ++y) log.setPixel(x, y, qRgb(x % 256, x / 256, 77));
    ASSERT_TRUE(log.save(QString::fromStdString(dir.dir() + "Skin/log.bmp"), "BMP"));
  }
  void TearDown() override {
    skin::SetMessageBoxHook(nullptr);
  }
  void Skin(const std::string& text) { write_text(dir.dir() + "Skin/replayer_config.ini", text); }

  orvane_test::TempDir dir;
  skin_test::MapTranslator translator{{{"PlayTip", "Start playing"},
                                       {"Translate.Faster", "Faster"},
                                       {"PlayBack.LoadImageFail", "LoadImageFail"}}};
  std::vector<QString> messages;
  std::vector<QMessageBox::Icon> icons;
};

TEST_F(SkinLoaderTest, CreatesEachButtonAtItsRectangleWithItsNumberAndCuts) {
  Skin(kBaseSkin);
  QWidget strip;
  CReplayerBackBmp bmp;
  bmp.Init(&strip, "replayer_config.ini", "Skin/", dir.dir(), true);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(strip.geometry(), QRect(0, 0, 450, 29));
  EXPECT_EQ(bmp.SkinFilePath(), dir.dir() + "Skin/replayer_config.ini");

  struct Expect {
    CxSkinButton* button;
    const char* name;
    int id;
    QRect rect;
  } expects[] = {
      {&bmp.m_btnPlay, "Play", 5028, QRect(10, 5, 32, 32)},
      {&bmp.m_btnPause, "Pause", 5029, QRect()},
      {&bmp.m_btnStop, "Stop", 5030, QRect(80, 5, 22, 20)},
      {&bmp.m_btnSlower, "Slower", 5031, QRect(140, 5, 22, 20)},
      {&bmp.m_btnFast, "Fast", 5032, QRect(110, 5, 22, 20)},
      {&bmp.m_btnFront, "Front", 5033, QRect(200, 5, 22, 20)},
      {&bmp.m_btnNext, "Next", 5034, QRect(170, 5, 22, 20)},
      {&bmp.m_btnBFast, "BFast", 5035, QRect(230, 5, 22, 20)},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.button->parentWidget(), &strip);
    EXPECT_EQ(skin::ControlId(e.button), e.id);
    EXPECT_EQ(skin::FindControl(&strip, e.id), e.button);
    EXPECT_EQ(e.button->geometry(), e.rect);
    EXPECT_EQ(e.button->DrawMode(), skin::kDrawStretched);
    if (e.rect.isEmpty()) {
      EXPECT_TRUE(e.button->NormalImage().isNull());
      continue;
    }
    EXPECT_TRUE(IsCut(e.button->NormalImage(), e.rect, 0));
    EXPECT_TRUE(IsCut(e.button->HoverImage(), e.rect, 1));
    EXPECT_TRUE(IsCut(e.button->PressedImage(), e.rect, 2));
    EXPECT_TRUE(IsCut(e.button->DisabledImage(), e.rect, 3));
  }
  // Keys of the file, and defaults for the keys it leaves out.
  EXPECT_EQ(bmp.m_btnPlay.Align(), 2);
  EXPECT_EQ(bmp.m_btnPlay.Offset(), 3);
  EXPECT_EQ(bmp.m_btnStop.Align(), 0);
  EXPECT_EQ(bmp.m_btnStop.TextColor(), QColor(255, 0, 0));
  EXPECT_EQ(bmp.m_btnNext.TextColor(), QColor(0, 0, 0));
  // Tooltips through the translator; no key, no tooltip.
  EXPECT_EQ(bmp.m_btnPlay.toolTip(), "Start playing");
  EXPECT_EQ(bmp.m_btnFast.toolTip(), "Faster");
  EXPECT_EQ(bmp.m_btnStop.toolTip(), "");

  // The Play button shows the cut of the normal image, and of the hover
  // image while the mouse is over it.
  strip.show();
  QImage shown = bmp.m_btnPlay.grab().toImage();
  EXPECT_EQ(shown.pixel(3, 4) & 0xFFFFFF, StatePixel(13, 9, 0) & 0xFFFFFF);
}

TEST_F(SkinLoaderTest, MissingFileOrKeysGiveDefaults) {
  // No skin file at all: one message for the first image, every button
  // empty, the strip sized 0 x 0.
  QWidget strip;
  strip.resize(300, 40);
  CReplayerBackBmp bmp;
  bmp.Init(&strip, "replayer_config.ini", "Skin/", dir.dir(), true);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(strip.size(), QSize(0, 0));
  for (CxSkinButton* b : {&bmp.m_btnPlay, &bmp.m_btnBFast, &bmp.m_btnNext}) {
    EXPECT_TRUE(b->geometry().isEmpty());
    EXPECT_EQ(b->toolTip(), "");
  }
  int w = -1, h = -1;
  bmp.GetMainWindowSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(SkinLoaderTest, MissingOverImageShowsOneMessageAndStops) {
  std::string text = kBaseSkin;
  text.replace(text.find("over.bmp"), 8, "missing.bmp");
  Skin(text);
  QWidget strip;
  CReplayerBackBmp bmp;
  bmp.Init(&strip, "replayer_config.ini", "Skin/", dir.dir(), true);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "LoadImageFail");  // through the translator
  EXPECT_EQ(icons[0], QMessageBox::Warning);
  EXPECT_FALSE(bmp.NormalImage().isNull());
  EXPECT_TRUE(bmp.HoverImage().isNull());
  EXPECT_TRUE(bmp.PressedImage().isNull());
  EXPECT_TRUE(bmp.DisabledImage().isNull());
  EXPECT_TRUE(bmp.BackgroundImage().isNull());
  // The strip still comes up with its size and buttons; a button without a
  // hover cut has none.
  EXPECT_EQ(strip.size(), QSize(450, 29));
  EXPECT_EQ(bmp.m_btnPlay.geometry(), QRect(10, 5, 32, 32));
  EXPECT_TRUE(IsCut(bmp.m_btnPlay.NormalImage(), QRect(10, 5, 32, 32), 0));
  EXPECT_TRUE(bmp.m_btnPlay.HoverImage().isNull());
  // Without a background image nothing is drawn.
  QImage target(450, 29, QImage::Format_RGB32);
  target.fill(Qt::white);
  QPainter p(&target);
  bmp.DrawBackground(p);
  p.end();
  EXPECT_EQ(target.pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(SkinLoaderTest, BackgroundWideningRepeatsTheLastFourColumns) {
  Skin(kBaseSkin);
  QWidget strip;
  CReplayerBackBmp bmp;
  bmp.Init(&strip, "replayer_config.ini", "Skin/", dir.dir(), true);
  ASSERT_EQ(strip.width(), 450);
  QImage target(450, 29, QImage::Format_RGB32);
  target.fill(Qt::white);
  QPainter p(&target);
  bmp.DrawBackground(p);
  p.end();
  for (int x = 0; x < 450; ++x) {
    const int source = x < 300 ? x : 296 + (x - 300) % 4;
    ASSERT_EQ(target.pixel(x, 14) & 0xFFFFFF, qRgb(source % 256, source / 256, 77) & 0xFFFFFF) << x;
  }

  // The same rule as blits: one copy, then four-column steps.
  const std::vector<skin::Blit> blits = skin::BackgroundBlits(QSize(300, 29), QSize(450, 29));
  ASSERT_EQ(blits.size(), 1u + 38u);
  EXPECT_EQ(blits[0], (skin::Blit{QRect(0, 0, 300, 29), QRect(0, 0, 300, 29)}));
  EXPECT_EQ(blits[1], (skin::Blit{QRect(300, 0, 4, 29), QRect(296, 0, 4, 29)}));
  EXPECT_EQ(blits.back(), (skin::Blit{QRect(448, 0, 2, 29), QRect(296, 0, 2, 29)}));
  EXPECT_EQ(skin::BackgroundBlits(QSize(300, 29), QSize(200, 29)).size(), 1u);
  EXPECT_TRUE(skin::BackgroundBlits(QSize(0, 29), QSize(200, 29)).empty());
  // An image narrower than four columns repeats what it has.
  EXPECT_EQ(skin::BackgroundBlits(QSize(2, 5), QSize(6, 5))[1], (skin::Blit{QRect(2, 0, 2, 5), QRect(0, 0, 2, 5)}));
}

TEST_F(SkinLoaderTest, ImageFilesAreReadByTheirName) {
  QImage picture(16, 8, QImage::Format_RGB32);
  picture.fill(QColor(0, 128, 255));
  ASSERT_TRUE(picture.save(QString::fromStdString(dir.dir() + "pic.jpg"), "JPEG"));
  fs::copy_file(dir.dir() + "pic.jpg", dir.dir() + "PIC.JPG");
  QImage loaded;
  EXPECT_TRUE(CLoadBmp::LoadImageFile(dir.dir() + "pic.jpg", &loaded));
  EXPECT_EQ(loaded.size(), QSize(16, 8));
  EXPECT_EQ(loaded.format(), QImage::Format_RGB32);
  // An upper-case extension is taken for a BMP file, so a JPEG named so fails.
  EXPECT_FALSE(CLoadBmp::LoadImageFile(dir.dir() + "PIC.JPG", &loaded));
  EXPECT_FALSE(CLoadBmp::LoadImageFile(dir.dir() + "none.bmp", &loaded));
  write_text(dir.dir() + "broken.bmp", std::string("BM\x10\x00\x00\x00garbage", 14));
  EXPECT_FALSE(CLoadBmp::LoadImageFile(dir.dir() + "broken.bmp", &loaded));
}

TEST(SkinParsers, RectColorSizeTable) {
  struct RectCase {
    const char* text;
    QRect expected;
  } rects[] = {
      {"10, 5, 42, 37", QRect(10, 5, 32, 32)},
      {" 10,5,42,37 ", QRect(10, 5, 32, 32)},
      {"", QRect()},
      {"10, 5", QRect(10, 5, 0, 0)},
      {"a, 5, 42x, 37", QRect(0, 5, 42, 32)},
      {"-4, -2, 6, 8", QRect(-4, -2, 10, 10)},
      {"42, 37, 10, 5", QRect(42, 37, 0, 0)},
  };
  for (const RectCase& c : rects) EXPECT_EQ(CLoadBmp::ParseRect(c.text), c.expected) << c.text;

  EXPECT_EQ(CLoadBmp::ParseColor("255, 0, 0"), QColor(255, 0, 0));
  EXPECT_EQ(CLoadBmp::ParseColor(""), QColor(0, 0, 0));
  EXPECT_EQ(CLoadBmp::ParseColor("256, 257, -1"), QColor(0, 1, 255));  // the low byte of each
  EXPECT_EQ(CLoadBmp::ParseSize("450, 29"), QSize(450, 29));
  EXPECT_EQ(CLoadBmp::ParseSize("junk"), QSize(0, 0));
  EXPECT_EQ(skin::ColorFromColorRef(0x00FF8040), QColor(0x40, 0x80, 0xFF));
}

TEST(SkinParsers, CopyBitmapRect) {
  QImage src = StateImage(1, 50, 20);
  QImage dst;
  EXPECT_EQ(copy_bitmap_rect(nullptr, &dst, QRect(0, 0, 5, 5)), 0);
  EXPECT_EQ(copy_bitmap_rect(&src, nullptr, QRect(0, 0, 5, 5)), 0);
  QImage empty;
  EXPECT_EQ(copy_bitmap_rect(&empty, &dst, QRect(0, 0, 5, 5)), 0);
  EXPECT_EQ(copy_bitmap_rect(&src, &dst, QRect(4, 3, 10, 6)), 1);
  EXPECT_TRUE(IsCut(dst, QRect(4, 3, 10, 6), 1));
  EXPECT_EQ(copy_bitmap_rect(&src, &dst, QRect()), 1);
  EXPECT_TRUE(dst.isNull());
  // A rectangle far larger than the source is cut to the source's size from
  // its own top-left corner (a skin's numbers never size a huge copy).
  EXPECT_EQ(copy_bitmap_rect(&src, &dst, QRect(-5, 2, 65534, 65534)), 1);
  EXPECT_EQ(dst.size(), QSize(50, 20));
  EXPECT_EQ(dst.pixel(5, 0), src.pixel(0, 2));
  EXPECT_EQ(dst.pixel(49, 17), src.pixel(44, 19));
}

}  // namespace
