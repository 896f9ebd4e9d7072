// Conversion of a recorder stream (".h264") to MP4 with FFmpeg 5.1.
//
// convert_record_file splits the recorder stream into a raw video file and a
// G.711 A-law audio file (H264ToG711A), decodes the A-law audio and encodes it
// to AAC with FFmpeg's own AAC encoder (pcm_alaw_to_aac), and remuxes video
// and AAC into the container that the output's extension names
// (remux_to_container). The conversion to AVI is Sembra's.
//
// Behaviour that differs from the old conversion, which lost data or
// reported failures as success:
// - every conversion works in its own temporary directory (mkdtemp under
//   $TMPDIR or /tmp), removed at the end whatever the outcome, so conversions
//   may run at the same time and the program directory may be read-only;
// - the input is deleted only when the remux succeeded; a failed packet write,
//   trailer or close is a failure (a negative FFmpeg code), and a failed
//   output file is removed;
// - the remux writes both inputs to their ends (each input has its own frame
//   counter for packets without time stamps);
// - the AAC step pads the last partial frame with silence and drains the
//   encoder; the encoder's priming is passed to the remux, which starts the
//   audio that much early so that the MP4 gets an edit list and audio as long
//   as the video;
// - an input name without ".h264" gets ".mp4" appended for the default output
//   (a plain replacement would name the input itself);
// - a conversion can be cancelled: each step asks the caller's cancel check
//   at least once per mebibyte read (the split), per 160 bytes of A-law (the
//   AAC step) and per packet (the remux, FFmpeg's own reads included), and a
//   cancelled conversion removes what it wrote and keeps its input.
//
// Diagnostics go to standard output (the printed texts) and standard
// error (its debugger-output texts); the per-packet lines, the format dumps and
// the debugger texts only when the environment variable ORVANE_CONVERT_TRACE
// is set to a non-empty value other than "0".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A private folder below $TMPDIR (or /tmp) named prefix + six random
// characters, removed with everything in it when the object goes; path() is
// empty when none could be made. Each conversion works in one, and so do
// the callers that make a temporary file to convert.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const char* prefix);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Result codes of convert_record_file.
constexpr int CONVERT_OK = 1;
constexpr int CONVERT_EMPTY_INPUT = 2;
constexpr int CONVERT_SPLIT_FAILED = 3;
constexpr int CONVERT_AAC_FAILED = 4;
constexpr int CONVERT_CANCELLED = 5;

// The cancel check a conversion asks as it goes (from the converting
// thread): true stops it. An empty check never cancels.
using ConvertCancel = std::function<bool()>;

// The whole MP4 conversion, synchronous on the caller's thread. Every "\" of
// the names becomes "/". An empty output names the input with ".h264"
// replaced by ".mp4". 1 success (the input is then deleted), 2 empty input,
// 3 split failed, 4 AAC failed, 5 cancelled (the output and the temporary
// files are removed, the input stays), else the remux's result (-1 or an
// FFmpeg code).
int convert_record_file(const std::string& input, const std::string& output, const ConvertCancel& cancel = {});

// The split: the video file gets every byte from the first key frame on with
// that key frame's 16-byte header reduced to one zero byte (each key frame's,
// while the rate read so far is 0) and the A-law audio frames (00 00 01 FA 0E)
// taken out; the audio file gets those frames' payloads. *frameRate gets the
// rate byte of the first key frame that carries one (0 when none).
// 0 success, -1 a file could not be opened or a read failed, -2 an audio
// header was not read whole, -4 an audio frame longer than 4096 bytes, -5
// cancelled.
int H264ToG711A(const std::string& input, const std::string& audioFile, const std::string& videoFile,
                int* frameRate, const ConvertCancel& cancel = {});

// The A-law file (8000 samples/s, mono, one byte each) to AAC in ADTS frames
// with FFmpeg's AAC encoder. An empty A-law file gives an empty AAC file.
// 1 success, -1 the AAC file could not be made, -2 the encoder failed, -3
// cancelled. *primingSamples (optional) gets the encoder's initial padding (0
// when no audio was encoded).
int pcm_alaw_to_aac(const std::string& alawFile, const std::string& aacFile, int* primingSamples = nullptr,
                    const ConvertCancel& cancel = {});

// ITU-T G.711 A-law to linear (range -32256..32256).
int16_t alaw_decode_sample(uint8_t alaw);
// Decodes n bytes into n samples; returns 2n (the bytes written).
int alaw_to_pcm16(int16_t* samples, const uint8_t* alaw, int n);

// Remuxes the video file and the audio file (empty name: video only) into the
// output, container by the output's extension. A rate outside 1..30 becomes 0
// (also in *frameRate); a rate of 1..30 sets the video stream's frame rate,
// and packets without time stamps are given 1/rate apart. audioPrimingSamples
// moves the audio that many samples earlier (the AAC encoder's priming).
// 1 success, -1 or a negative FFmpeg code on failure, AVERROR_EXIT when
// cancelled (the output is then left unfinished: the caller removes it).
int remux_to_container(const std::string& videoFile, const std::string& audioFile, const std::string& output,
                       int* frameRate, int audioPrimingSamples = 0, const ConvertCancel& cancel = {});
