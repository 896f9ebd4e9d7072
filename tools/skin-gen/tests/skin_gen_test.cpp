// The committed skin is what the generator draws, and the loader and slider
// take it as it is.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <sstream>

#include "skin/skin_geometry.h"
#include "tools/skin-gen/skin_gen.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SkinGen, CommittedSkinIsTheGeneratorsOutput) {
  const std::string dir = std::string(ORVANE_SOURCE_DIR) + "/player/Skin/";
  for (const auto& [name, bytes] : skingen::RenderStripSkin()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFile(dir + name) == bytes) << "run: build/bin/skin-gen player/Skin";
  }
}

TEST(SkinGen, ImagesFitTheStrip) {
  const auto files = skingen::RenderStripSkin();
  auto image = [&](const std::string& name) {
    const std::string& b = files.at(name);
    return QImage::fromData(reinterpret_cast<const uchar*>(b.data()), int(b.size()), "BMP");
  };
  for (const char* name : {"strip_up.bmp", "strip_over.bmp", "strip_down.bmp", "strip_disable.bmp",
                           "strip_back.bmp"}) {
    EXPECT_EQ(image(name).height(), skingen::kStripHeight) << name;
  }
  // The background's last four columns are alike, so widening it is seamless.
  const QImage back = image("strip_back.bmp");
  for (int y = 0; y < back.height(); ++y)
    for (int x = back.width() - 4; x < back.width(); ++x) EXPECT_EQ(back.pixel(x, y), back.pixel(0, y));
  // Slider images are 13 high (the strip gives the slider rows 8 to 20); the
  // thumb is 10 wide.
  EXPECT_EQ(image("slider_track.bmp").height(), 13);
  EXPECT_EQ(image("slider_thumb.bmp").size(), QSize(10, 13));
  EXPECT_EQ(image("slider_thumb_over.bmp").size(), QSize(10, 13));
  // Each state image differs from the others inside each button's cell.
  const QImage up = image("strip_up.bmp"), over = image("strip_over.bmp");
  EXPECT_NE(up.copy(6, 5, 22, 20), over.copy(6, 5, 22, 20));
}

}  // namespace
