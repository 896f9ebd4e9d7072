// Telling H.264 from H.265 by the NAL units of a key frame's payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streamfmt {

enum class VideoCodec { Unknown, H264, H265 };

const char* videoCodecName(VideoCodec c);  // "unknown", "H.264", "H.265"

// Looks at the Annex B NAL units (after 00 00 01 or 00 00 00 01) of one key
// frame payload. A parameter set or IDR slice decides: H.264 SPS/PPS/IDR
// (nal_unit_type 7, 8, 5 with forbidden bit 0) or H.265 VPS/SPS/PPS/IDR
// (nal_unit_type 32, 33, 34, 19, 20 with layer id 0 and temporal id + 1 of
// 1). The first NAL unit that fits one of them decides; Unknown when none does.
VideoCodec detectVideoCodec(const uint8_t* payload, size_t n);

}  // namespace streamfmt
