// The recorder-stream writer: makes recordings in the stream format of
// the recorder with real video, for tests, for the sample-disk tool and for
// Sembra's tests.
//
// Every recording is
//   key frame (0xFC, 16-byte header: rate byte, PackedDateTime of its second,
//              payload = an IDR access unit with its parameter sets)
//   A-law audio frame (0xFA, codec 0x0E) covering that frame's time
//   other video frame (0xFD) + its audio frame, ... up to the next second
// with one key frame a second. The video is real H.264 from libx264 (or
// H.265 from libx265) through libavcodec, Annex B, ultrafast preset with zero
// latency. The picture is a test pattern a person can read:
//   four coloured quadrants (kQuadrantColours, top-left, top-right,
//   bottom-left, bottom-right) and a black band across the middle showing
//   "CH<nn> hh:mm:ss" and "yyyy-mm-dd" of the frame's second, in white
//   bitmap digits; with Options::movingMarker a white square in the band
//   moves one step per frame so that every picture of a second differs.
// The audio is a sine tone of (300 + 100 x channel) Hz, 8000 samples/s,
// G.711 A-law; audio frame i holds samples [i x 8000 / rate, (i+1) x 8000 / rate).
//
// Usage:
//   streamwriter::Options o;
//   o.width = 352; o.height = 288; o.durationSeconds = 5;
//   o.startTime = vyr_time_make(21, 2, 2, 12, 0, 0);
//   std::vector<uint8_t> bytes;
//   std::string err;
//   if (!streamwriter::writeStream(o, &bytes, &err)) ...
// or incrementally into any sink (a file, a recorder disk write handle):
//   streamwriter::StreamWriter w(o);
//   w.writeFrames(25, sink); ... w.finish(sink);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/stream/frame_header.h"
#include "base/packed_datetime.h"

namespace streamwriter {

enum class Codec { H264, H265 };

struct Rgb {
  uint8_t r, g, b;
};

// Colours of the four quadrants: top-left, top-right, bottom-left, bottom-right.
extern const Rgb kQuadrantColours[4];

struct Options {
  int width = 704;              // even, >= 16
  int height = 576;             // even, >= 16
  int frameRate = 25;           // 1..60; one key frame every frameRate frames
  int durationSeconds = 10;     // length when frames is not set
  int frames = -1;              // total video frames; -1 = durationSeconds x frameRate
  PackedDateTime startTime = vyr_time_make(21, 2, 2, 12, 0, 0);  // time of the first key frame
  int channel = 1;              // drawn as "CH01"; also picks the audio tone
  bool audio = true;            // G.711 A-law audio frames between the video frames
  Codec codec = Codec::H264;
  int rateByte = -1;            // byte 5 of key frames; -1 = frameRate (tests use 0 or 50)
  bool movingMarker = false;    // every frame of a second differs (costs encoding time)
  int threads = 1;              // encoder threads (0 = FFmpeg's choice)
  int crf = 28;                 // x264 / x265 constant rate factor
};

// One frame as it went into the stream (Options-independent bookkeeping).
struct WrittenFrame {
  streamfmt::FrameType type;
  uint64_t offset;              // header position in the stream
  uint32_t size;                // header + payload
  int frameIndex;               // video frame number (audio: the video frame it follows)
  PackedDateTime time;          // time of the frame's second
};

// Receives stream bytes in order; returns false to stop the writer.
using Sink = std::function<bool(const uint8_t* data, size_t n)>;

class StreamWriter {
 public:
  explicit StreamWriter(const Options& options);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Creates the encoder; called by the first write when not called before.
  bool open(std::string* error = nullptr);

  // Encodes and writes the next n video frames with their audio.
  bool writeFrames(int n, const Sink& sink, std::string* error = nullptr);
  // Writes up to the total of the options, then finish().
  bool writeAll(const Sink& sink, std::string* error = nullptr);
  // Drains the encoder; the writer takes no further frames afterwards.
  bool finish(const Sink& sink, std::string* error = nullptr);

  // Called for every frame written (optional).
  void setFrameObserver(std::function<void(const WrittenFrame&)> observer);

  int totalFrames() const;              // of the options
  int framesWritten() const;            // video frames handed to the sink
  uint64_t bytesWritten() const;
  // Time that the key frame of video frame i carries (start + i / rate s).
  PackedDateTime timeOfFrame(int frameIndex) const;
  const Options& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole recording into a byte vector (appended) or a file (created or emptied).
bool writeStream(const Options& options, std::vector<uint8_t>* out, std::string* error = nullptr,
                 std::vector<WrittenFrame>* frames = nullptr);
bool writeStreamFile(const Options& options, const std::string& path, std::string* error = nullptr,
                     std::vector<WrittenFrame>* frames = nullptr);

// G.711 A-law encoding of one 16-bit linear sample (ITU-T G.711).
uint8_t alawEncode(int16_t sample);

// Draws the test pattern of the frame whose second has the given time into
// 8-bit YUV 4:2:0 planes (for tests that compare pictures).
void drawTestPattern(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride,
                     int width, int height, int channel, PackedDateTime time, int frameInSecond,
                     bool movingMarker);

// The text of the test pattern, for tests that read it back from a picture
// at any scale. Its two lines are drawn in 5x7 glyphs on a pitch of 6 glyph
// pixels, inside a band of kPatternBandUnits glyph pixels whose first line
// begins kPatternLine1Top glyph pixels below the band's top; line 1 is
// "CH<nn> hh:mm:ss", line 2 "yyyy-mm-dd".
constexpr int kPatternGlyphWidth = 5;
constexpr int kPatternGlyphHeight = 7;
constexpr int kPatternCharPitch = 6;
constexpr int kPatternLine1Top = 1;
constexpr int kPatternBandUnits = 2 * kPatternGlyphHeight + 3;
// The characters the text uses (a space included), and the glyph of one:
// kPatternGlyphHeight rows, bit 4 the leftmost column; null for a space.
extern const char kPatternCharacters[];
const uint8_t* patternGlyph(char c);

// Strips the recorder headers: the elementary video stream (key and other
// video frame payloads in order), for probing with libavformat.
std::vector<uint8_t> extractVideoElementaryStream(const uint8_t* stream, size_t n);

// Pads the whole frames bytes[from..] of a recorder stream to `target`
// bytes in all, so that a recording takes the space of a camera of a higher
// byte rate: a filler NAL unit (which decoders skip) at the end of a video
// frame's payload, its header's length raised to match, the bytes spread
// evenly over the video frames (only a shortfall smaller than one filler
// unit is left). Bytes that reach the target already stay as they are.
// False, nothing changed, when bytes[from..] are not whole frames or a frame
// would grow past streamfmt::kMaxFrameLength.
bool padVideoFrames(std::vector<uint8_t>* bytes, size_t from, uint64_t target, Codec codec);

}  // namespace streamwriter
