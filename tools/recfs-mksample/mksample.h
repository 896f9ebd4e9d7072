// tools/recfs-mksample/mksample.h -- a recorder disk image a person can play.
//
// make_sample creates a sparse image file with a version block and a
// partition table of one partition over the whole disk, lets the library's
// start-up format it, and records `channels` channels of `seconds` seconds
// from `start` on through the library's write path (vyr_file_create /
// vyr_file_write), with the writable image backend and the settable clock
// installed.  Every recording is the recorder's stream: H.264 of the test
// pattern with the channel and a running clock in the picture, one key
// frame a second carrying its time, A-law audio frames in between.  Each
// second of every channel is written at that second of the clock, so the
// library splits long recordings on the hour as a recorder does.
//
// With `repeat_one_second` each channel's first second (one group of
// pictures: a key frame and the frames up to the next, with their audio) is
// encoded once and written again for every later second, its key frame
// carrying that second's time.  Hours of recording then cost seconds to make;
// the picture (and the clock drawn into it) stands still.
//
// The stream of a recording is stored in whole sectors: where a recording
// may end (second 0 of every minute, and its last second) the stream is
// padded with 0xFF bytes to a whole kilobyte, as the recorder's flush does,
// so that the length the mount reports is exactly what was written.  The
// manifest lists, one line per recording, its path under "/mnt", its byte
// length and the SHA-256 of those bytes (lower-case hex), separated by one
// space, in the order the recordings were finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/packed_datetime.h"

namespace mksample {

// One channel's recording when the channels differ: it starts `offset`
// seconds after the start and lasts `seconds`.
struct ChannelSpan {
  int offset = 0;
  int seconds = 0;
};

struct Options {
  std::string image;                       // image file to create (an existing file only with `force`)
  std::string manifest;                    // "" = image + ".manifest"
  PackedDateTime start = vyr_time_make(24, 5, 19, 10, 0, 0);
  int channels = 4;                        // 1-64
  int seconds = 600;                       // length of every channel's recording
  int width = 704;                         // even, 16-4096
  int height = 576;
  uint64_t image_bytes = 0;                // 0 = chosen from the amount of video
  uint32_t pack_seconds = 0;               // recordings split after this long (>= 60; under 120 the
                                           // start must lie off the whole minute); 0 = one hour
  bool force = false;                      // replace an existing image and manifest
  bool repeat_one_second = false;          // encode one second of each channel and repeat it (see below)
  bool verbose = false;                    // progress on standard error
  // Channel i records spans[i] (channels and seconds then follow from them:
  // as many channels, until the last one ends); empty: every channel from
  // the start for `seconds`.
  std::vector<ChannelSpan> spans;
  // Channel i's video padded to pad_rates[i] bytes a second with filler
  // NAL units (streamwriter::padVideoFrames): recordings of a camera of a
  // higher rate, e.g. 500000 for 1.8 GB an hour. 0, or no entry: as encoded.
  std::vector<uint64_t> pad_rates;
};

struct Recording {
  std::string path;                        // "/mnt/idea0/YYYY-MM-DD/CCC/....h264"
  uint64_t length = 0;                     // bytes
  std::string sha256;                      // lower-case hex
};

// Makes the image and the manifest.  False with *error on any failure (the
// image may then be incomplete).
bool make_sample(const Options& options, std::vector<Recording>* recordings, std::string* error);

// "path length sha256"
std::string manifest_line(const Recording& r);
// Reads a manifest written by make_sample; false on a malformed line.
bool read_manifest(const std::string& path, std::vector<Recording>* out);

// Command line: true when the options are usable (or help was asked for:
// *help set).  *error explains a refusal.
bool parse_command_line(int argc, const char* const* argv, Options* options, bool* help, std::string* error);
std::string usage_text(const char* program);

}  // namespace mksample
