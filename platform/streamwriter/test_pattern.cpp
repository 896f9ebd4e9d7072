// Test pattern drawing and A-law encoding for the stream writer.
#include <algorithm>
#include <cstring>

#include "platform/streamwriter/stream_writer.h"

namespace streamwriter {

const Rgb kQuadrantColours[4] = {
    {200, 40, 40},   // top-left: red
    {40, 190, 40},   // top-right: green
    {40, 60, 200},   // bottom-left: blue
    {210, 200, 40},  // bottom-right: yellow
};

namespace {

// 5x7 glyphs, one byte per row, bit 4 = leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};


struct Yuv {
  uint8_t y, u, v;
};

// BT.601 limited range, as libswscale assumes for yuv420p by default.
Yuv toYuv(Rgb c) {
  // Integer BT.601 with rounding: red (200,40,40) gives Y = ((13200 + 5160 + 1000 + 128) >> 8) +
  // 16 = 92.
  const int r = c.r, g = c.g, b = c.b;
  return {uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

// Keeps the plane pointers, strides and luma size together so every rectangle is clipped to the
// picture.
struct Planes {
  uint8_t* y;
  int ys;
  uint8_t* u;
  int us;
  uint8_t* v;
  int vs;
  int w, h;

  // Fills the luma rectangle [x0,x1) x [y0,y1) and the chroma samples it
  // covers (x and y rounded to even).
  void fill(int x0, int y0, int x1, int y1, Yuv c) const {
    x0 = std::clamp(x0, 0, w);
    x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, 0, h);
    if (x0 >= x1 || y0 >= y1) return;
    for (int j = y0; j < y1; ++j) std::memset(y + j * ys + x0, c.y, size_t(x1 - x0));
    // Start rounds down and end up, so half-covered chroma samples are coloured too: luma x 3..7
    // covers chroma 1..3.
    const int cx0 = x0 / 2, cx1 = (x1 + 1) / 2, cy0 = y0 / 2, cy1 = (y1 + 1) / 2;
    for (int j = cy0; j < cy1; ++j) {
      std::memset(u + j * us + cx0, c.u, size_t(cx1 - cx0));
      std::memset(v + j * vs + cx0, c.v, size_t(cx1 - cx0));
    }
  }
};

void drawText(const Planes& p, int x, int y, int scale, const char* text, Yuv colour) {
  // Each set bit becomes a scale x scale block; characters without a glyph, such as the space,
  // still advance one pitch.
  for (const char* c = text; *c; ++c, x += kPatternCharPitch * scale) {
    const uint8_t* rows = patternGlyph(*c);
    if (rows == nullptr) continue;
    for (int r = 0; r < kPatternGlyphHeight; ++r) {
      for (int col = 0; col < kPatternGlyphWidth; ++col) {
        if (rows[r] & (0x10 >> col)) {
          p.fill(x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, colour);
        }
      }
    }
  }
}

}  // namespace

const char kPatternCharacters[] = "0123456789:-CH ";

// Any character not in the table, the space included, gives null and is drawn blank.
const uint8_t* patternGlyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return nullptr;  // blank
}

void drawTestPattern(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride,
                     int width, int height, int channel, PackedDateTime time, int frameInSecond,
                     bool movingMarker) {
  const Planes p{y, yStride, u, uStride, v, vStride, width, height};
  // Width 352 gives hw 176 and width 350 gives 174, so each chroma sample lies in one quadrant.
  const int hw = width / 2 / 2 * 2, hh = height / 2 / 2 * 2;  // even split keeps chroma clean
  p.fill(0, 0, hw, hh, toYuv(kQuadrantColours[0]));
  p.fill(hw, 0, width, hh, toYuv(kQuadrantColours[1]));
  p.fill(0, hh, hw, height, toYuv(kQuadrantColours[2]));
  p.fill(hw, hh, width, height, toYuv(kQuadrantColours[3]));

  // Scale so that the band takes about a sixth of the height.
  const int scale = std::max(1, height / 96);
  const int lineH = kPatternGlyphHeight * scale;
  // Height 288 gives scale 3 and a 51-row band; heights below 192 use scale 1.
  const int bandH = kPatternBandUnits * scale;
  // The band top is rounded to an even row, and an odd band height gets one more row, so the band
  // covers whole chroma rows.
  const int bandY = (height / 2 - bandH / 2) / 2 * 2;
  const Yuv black{16, 128, 128};
  const Yuv white{235, 128, 128};
  p.fill(0, bandY, width, bandY + bandH + (bandH & 1), black);

  char line1[32];
  char line2[32];
  // The channel is clamped to two digits; the year is printed as 2000 plus the stored value.
  snprintf(line1, sizeof line1, "CH%02d %02u:%02u:%02u", std::clamp(channel, 0, 99),
           vyr_time_hour(time), vyr_time_minute(time), vyr_time_second(time));
  snprintf(line2, sizeof line2, "%04u-%02u-%02u", 2000 + vyr_time_year(time), vyr_time_month(time),
           vyr_time_day(time));
  const int cw = kPatternCharPitch * scale;
  // Lines are centred; text wider than the picture starts at 0 and fill clips it.
  const int x1 = std::max(0, (width - int(strlen(line1)) * cw) / 2);
  const int x2 = std::max(0, (width - int(strlen(line2)) * cw) / 2);
  drawText(p, x1, bandY + kPatternLine1Top * scale, scale, line1, white);
  drawText(p, x2, bandY + 2 * scale + lineH, scale, line2, white);

  if (movingMarker) {
    // A square stepping along the left and right ends of the band.
    const int side = std::max(2, lineH / 2) / 2 * 2;
    const int steps = std::max(1, (x1 - side) / side);
    const int mx = (frameInSecond % steps) * side;
    p.fill(mx, bandY + scale, mx + side, bandY + scale + side, white);
    // The second square mirrors the first from the right end, along the band's bottom edge.
    p.fill(width - mx - side, bandY + bandH - scale - side, width - mx, bandY + bandH - scale, white);
  }
}

uint8_t alawEncode(int16_t sample) {
  // ITU-T G.711: sign, 3-bit segment, 4-bit mantissa, even bits inverted.
  int pcm = sample;
  uint8_t mask;
  if (pcm >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // -32768 becomes 32767, the largest magnitude, and -1 becomes 0.
    pcm = -pcm - 1;
  }
  pcm >>= 3;  // 13-bit magnitude
  if (pcm > 0xFFF) pcm = 0xFFF;
  int seg = 0;
  // For pcm 291, 291 >> 5 = 9 takes four shifts, so seg is 4 and the mantissa is (291 >> 4) & 15 =
  // 2.
  for (int v = pcm >> 5; v > 0; v >>= 1) ++seg;  // segment: position of the top bit above bit 4
  uint8_t aval;
  if (seg == 0) {
    aval = uint8_t(pcm >> 1);
  } else {
    aval = uint8_t((seg << 4) | ((pcm >> seg) & 0x0F));
  }
  return uint8_t(aval ^ mask);
}

std::vector<uint8_t> extractVideoElementaryStream(const uint8_t* stream, size_t n) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  streamfmt::FrameHeader h;
  // Where no acceptable header fits, the scan moves one byte and tries again, skipping bytes it
  // cannot read; fewer than 8 bytes left end it.
  while (pos + 8 <= n) {
    if (streamfmt::decodeFrameHeader(stream + pos, n - pos, &h) && h.lengthAcceptable() &&
        h.frameLength >= int64_t(h.headerSize) && pos + size_t(h.frameLength) <= n) {
      if (h.isVideo()) {
        // Only key and other video payloads are kept; headers and audio frames are dropped.
        out.insert(out.end(), stream + pos + h.headerSize, stream + pos + size_t(h.frameLength));
      }
      pos += size_t(h.frameLength);
    } else {
      ++pos;
    }
  }
  return out;
}

}  // namespace streamwriter
