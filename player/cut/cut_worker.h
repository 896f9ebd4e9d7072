// The cut itself: copies the frames of a recording whose date and time lie
// in a span to an output file, read through CFSFile in blocks of 32768
// bytes under the recorder-file lock and taken apart by the stream reader.
//
// A frame is written when its time (a key frame's own, the last key frame's
// for the others) lies in [start, end]; the reading stops after the block in
// which a frame past the end appeared. The output holds the frames as they
// stand in the recording, headers included.
//
// A read that fails before the recording's end (an unreadable part of the
// disk, or a disk scan that invalidated every open recorder file) ends the
// reading there: when frames of the span were written before it, they stay
// (kPartial), and the result says how far the reading came.
//
// Any other ending but a cut with at least one frame removes the output
// again: the recording does not open (kOpenFailed), the output cannot be
// created (kCreateFailed), a read fails before any frame of the span was
// read (kReadFailed), a write is short (kWriteFailed), no frame lies in the
// span (kEmpty), or the cancel flag was set (kCancelled).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "base/packed_datetime.h"

enum class CutOutcome {
  kOk,
  kPartial,  // a read failed inside the span: the frames before it are kept
  kOpenFailed,
  kCreateFailed,
  kReadFailed,
  kWriteFailed,
  kEmpty,
  kCancelled,
};

struct CutJob {
  std::string recording;     // full path, e.g. "/mnt/idea0/.../10.00.00-10.30.00[R][@1a2b][0].h264"
  PackedDateTime start = 0;  // the span, inclusive
  PackedDateTime end = 0;
  std::string output;        // the file to write (created or emptied)
};

// What the cut reports as it goes: the progress position 0..1000 and the
// status text (translated), each time the frame time changes.
using CutReport = std::function<void(int position, const std::string& status)>;

struct CutResult {
  CutOutcome outcome = CutOutcome::kOpenFailed;
  uint64_t bytes_written = 0;
  uint64_t frames_written = 0;
  PackedDateTime first_written = 0;  // time of the first and last frame written (0: none)
  PackedDateTime last_written = 0;
  // Where the reading stopped: the bytes read and the recording's length,
  // and the time of the last frame read (0: none was read).
  uint64_t bytes_read = 0;
  uint64_t length = 0;
  PackedDateTime last_read = 0;
};

CutResult cut_by_time(const CutJob& job, const CutReport& report, const std::atomic<bool>* cancel);

// The block size of the reads.
constexpr uint32_t kCutReadBlock = 32768;
