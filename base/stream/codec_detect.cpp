/*
 * Scans a key frame's payload for Annex B start codes and lets the first NAL unit that classifyNal
 * recognises decide between H.264 and H.265; videoCodecName only turns the result into text.
 */
#include "base/stream/codec_detect.h"

namespace streamfmt {

const char* videoCodecName(VideoCodec c) {
  switch (c) {
    case VideoCodec::H264: return "H.264";
    case VideoCodec::H265: return "H.265";
    default: return "unknown";
  }
}

static VideoCodec classifyNal(const uint8_t* nal, size_t n) {
  if (n < 1) return VideoCodec::Unknown;
  const uint8_t b0 = nal[0];
  if (b0 & 0x80) return VideoCodec::Unknown;  // forbidden_zero_bit
  // H.265 is tried first on two header bytes, e.g. a VPS 40 01 has type 32, layer 0 and temporal
  // id + 1 of 1; an H.264 SPS byte 67 reads here as H.265 type 51 and falls through.
  if (n >= 2) {
    // H.265: type in bits 1-6, nuh_layer_id 6 bits across b0/b1, temporal id + 1 in b1 bits 0-2.
    const int type265 = (b0 >> 1) & 0x3F;
    const int layer = ((b0 & 1) << 5) | (nal[1] >> 3);
    const int tid1 = nal[1] & 7;
    if (layer == 0 && tid1 == 1 &&
        (type265 == 32 || type265 == 33 || type265 == 34 || type265 == 19 || type265 == 20)) {
      return VideoCodec::H265;
    }
  }
  const int type264 = b0 & 0x1F;
  const int refIdc = (b0 >> 5) & 3;
  if ((type264 == 7 || type264 == 8 || type264 == 5) && refIdc != 0) return VideoCodec::H264;
  return VideoCodec::Unknown;
}

VideoCodec detectVideoCodec(const uint8_t* p, size_t n) {
  if (p == nullptr) return VideoCodec::Unknown;
  size_t i = 0;
  while (i + 3 <= n) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      const size_t start = i + 3;
      VideoCodec c = classifyNal(p + start, n - start);
      if (c != VideoCodec::Unknown) return c;
      i = start;
    } else {
      ++i;
    }
  }
  return VideoCodec::Unknown;
}

}  // namespace streamfmt
