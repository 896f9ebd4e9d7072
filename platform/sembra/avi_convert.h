// Conversion of a recorder-stream file to AVI through libavformat (the work
// behind Sembra's convert_to_avi, ordinal 98).
//
// The video frames from the first key frame on become the packets of one
// H.264 or H.265 stream (as they are: no re-encoding), at the key frame's
// rate (25 when it gives 0); the G.711 A-law audio frames after it become
// one A-law stream of 8000 Hz mono. Other audio codecs are left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// What a finished conversion wrote.
struct SembraAviResult {
  bool ok = false;
  std::string error;
  uint64_t video_frames = 0;
  uint64_t audio_frames = 0;
  uint64_t audio_bytes = 0;
  int width = 0;
  int height = 0;
  int rate = 0;
};

// progress(position, total): (0, total) first, then positions below total
// as the file is read, and (total, total) once at the end only on success.
// total is the file's size in bytes (in units of 2^k bytes for files of
// 4 GiB and more); a conversion of an empty file fails. A set cancel flag
// ends the conversion as a failure. On failure the partial output is removed.
SembraAviResult sembra_convert_stream_to_avi(const std::string& source, const std::string& destination,
                                             const std::function<void(uint32_t, uint32_t)>& progress,
                                             const std::atomic<bool>* cancel = nullptr);
