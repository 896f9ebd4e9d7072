// fuzz/targets/stream_seeds.h -- seeds of the recorder-stream targets: short
// recordings from the stream writer (H.264 with sound, H.265, H.264 without
// sound and a rate byte of 0), 64x48, a few KB each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/streamwriter/stream_writer.h"

inline std::vector<std::vector<uint8_t>> recorder_stream_seeds() {
  std::vector<std::vector<uint8_t>> out;
  struct Kind {
    streamwriter::Codec codec;
    int seconds;
    bool audio;
    int rate_byte;
  } kinds[] = {{streamwriter::Codec::H264, 2, true, -1},
               {streamwriter::Codec::H265, 1, true, -1},
               {streamwriter::Codec::H264, 1, false, 0}};
  for (const Kind& k : kinds) {
    streamwriter::Options o;
    o.width = 64;
    o.height = 48;
    o.frameRate = 5;
    o.durationSeconds = k.seconds;
    o.codec = k.codec;
    o.audio = k.audio;
    o.rateByte = k.rate_byte;
    o.crf = 45;
    std::vector<uint8_t> bytes;
    std::string err;
    if (!streamwriter::writeStream(o, &bytes, &err)) {
      std::fprintf(stderr, "recorder_stream seeds: %s\n", err.c_str());
      continue;
    }
    out.push_back(std::move(bytes));
  }
  return out;
}
