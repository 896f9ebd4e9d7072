// Fuzz target: the recorder stream.
//
// The fuzzer's bytes are a recorder stream (a recording as read from the
// disk).  They go through every reader of such a stream but the decoder
// (target stream_decode):
//   - the frame parser, pushed in pieces whose size the first byte picks;
//   - the stream reader (Mirelo) of synchronised play and the cut;
//   - the frame index of a player, scanning the stream as a file;
//   - the conversion's split into video and A-law audio.
// Every frame handed out must lie inside what was pushed, and every index
// entry inside the stream.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/stream/frame_parser.h"
#include "fuzz/fuzz_target.h"
#include "platform/mirelo/mirelo.h"
#include "fuzz/targets/stream_seeds.h"
#include "player/convert/convert.h"
#include "player/stream/frame_index.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "recorder_stream: %s\n", what);
  std::abort();
}

struct Files {
  int fd = -1;
  std::string path;   // the stream, as a file
  std::string dir;    // the split's outputs
};

Files& files() {
  static Files f = [] {
    Files x;
    x.fd = memfd_create("recorder-stream", MFD_CLOEXEC);
    if (x.fd < 0) fail("memfd_create");
    x.path = "/proc/self/fd/" + std::to_string(x.fd);
    char tmpl[] = "/tmp/recorder_stream_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp");
    x.dir = tmpl;
    return x;
  }();
  return f;
}

void check_frame(const uint8_t* data, size_t size, const char* who) {
  if (size < 5 || size > 512000) fail(who);
  // The bytes must be readable: the sanitizer checks this copy.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  (void)sum;
}

void parse(const uint8_t* data, size_t size, size_t piece) {
  streamfmt::FrameParser parser;
  streamfmt::Frame f;
  for (size_t at = 0; at < size; at += piece) {
    parser.push(data + at, std::min(piece, size - at));
    while (parser.next(&f)) {
      check_frame(f.data, f.size, "parser frame length");
      if (f.payload < f.data || f.payload + f.payloadSize > f.data + f.size) fail("payload outside the frame");
    }
  }
  parser.discardPending();
}

void read_with_mirelo(const uint8_t* data, size_t size, size_t piece) {
  MIRELO_HANDLE h = Mirelo_Create(0);
  for (size_t at = 0; at < size; at += piece) {
    Mirelo_PushBytes(h, data + at, static_cast<uint32_t>(std::min(piece, size - at)));
    while (MIRELO_FRAME_INFO* f = Mirelo_NextFrame(h)) check_frame(f->pData, f->nLength, "reader frame length");
  }
  Mirelo_Destroy(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t piece = size == 0 ? 1 : 1 + (size_t(data[0]) * 97) % 70000;
  parse(data, size, piece);
  read_with_mirelo(data, size, piece);

  Files& f = files();
  if (ftruncate(f.fd, 0) != 0 || pwrite(f.fd, data, size, 0) != static_cast<ssize_t>(size)) fail("memfd write");

  CFrameIndex index;
  index.BuildIndex(f.path);
  if (index.IsReady()) {
    uint32_t key = 0;
    (void)index.PlayPosition(36000, &key);
    // Key-frame entries lie inside the stream; the final entry holds where
    // the scan stopped, which a last frame's length may put past the end.
    const auto& entries = index.Entries();
    for (size_t i = 0; i + 1 < entries.size(); ++i)
      if (uint64_t(entries[i].fileOffset) + entries[i].frameLength > size) fail("key frame past the end of the stream");
  }

  int rate = 0;
  H264ToG711A(f.path, f.dir + "/audio.alaw", f.dir + "/video.h264", &rate);

  return 0;
}

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() { return recorder_stream_seeds(); }
