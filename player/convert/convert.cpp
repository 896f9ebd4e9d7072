// convert_record_file: the whole MP4 conversion.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "player/convert/convert.h"
#include "player/convert/convert_internal.h"

namespace fs = std::filesystem;

namespace {

// Takes its copy by value and returns it changed, so the later searches for "/" and "." meet one
// kind of separator.
std::string slashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The extension of the input (text after its last "."), "h264" when the
// file name has none.
std::string extensionOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot inside a directory name (before the last slash) or a trailing dot does not count:
  // "dir.v/rec" and "rec." both give "h264".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) {
    return "h264";
  }
  return path.substr(dot + 1);
}

}  // namespace

// mkdtemp fills in the six X's in place, so tmpl then names the folder it made; it tries /tmp once
// after a failure under $TMPDIR, and after a second failure path_ stays empty.
ScopedTempFolder::ScopedTempFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return;
  }
  path_ = tmpl;
}

ScopedTempFolder::~ScopedTempFolder() {
  if (!path_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
}

int convert_record_file(const std::string& inputName, const std::string& outputName, const ConvertCancel& cancel) {
  const std::string input = slashes(inputName);
  std::string output = slashes(outputName);
  if (output.empty() && !input.empty()) {
    const size_t at = input.rfind(".h264");
    // Only the last ".h264" is replaced and what follows stays: "a.h264.bak" gives "a.mp4.bak",
    // "rec.raw" gives "rec.raw.mp4".
    output = at == std::string::npos ? input + ".mp4" : input.substr(0, at) + ".mp4" + input.substr(at + 5);
  }

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);

  if (input.empty()) return CONVERT_EMPTY_INPUT;
  if (cancel && cancel()) return CONVERT_CANCELLED;

  const ScopedTempFolder tmp("orvane-convert-");
  // Without a private folder there is nowhere to split into, so this counts as a split failure.
  if (tmp.path().empty()) return CONVERT_SPLIT_FAILED;
  const std::string videoFile = tmp.path() + "/tempH26x." + extensionOf(input);
  const std::string alawFile = tmp.path() + "/tempG711a.pcm";
  const std::string aacFile = tmp.path() + "/" + stamp + ".acc";

  int rate = 0;
  convert_detail::debugOutput("//***********H264ToG711A***********// before\n");
  int r = H264ToG711A(input, alawFile, videoFile, &rate, cancel);
  convert_detail::debugOutput("//***********H264ToG711A***********// after\n");
  // Each step has its own cancel code: -5 here, -3 from the AAC step, AVERROR_EXIT from the remux.
  if (r == -5) return CONVERT_CANCELLED;
  if (r != 0) return CONVERT_SPLIT_FAILED;

  int priming = 0;
  r = pcm_alaw_to_aac(alawFile, aacFile, &priming, cancel);
  if (r == -3) return CONVERT_CANCELLED;
  if (r != 1) return CONVERT_AAC_FAILED;

  std::string audioInput = alawFile;
  std::error_code ec;
  const auto aacSize = fs::file_size(aacFile, ec);
  // An empty AAC file (no A-law frames) leaves the audio name empty, so the remux writes video
  // only; an unreadable size keeps the A-law file as the audio.
  if (!ec) audioInput = aacSize > 0 ? aacFile : std::string();

  r = remux_to_container(videoFile, audioInput, output, &rate, audioInput == aacFile ? priming : 0, cancel);
  if (r == 1) {
    // The input is removed only when it is not itself the output.
    if (input != output) fs::remove(input, ec);
  } else if (input != output) {
    fs::remove(output, ec);  // a failed or cancelled output is no use
  }
  return r == AVERROR_EXIT ? CONVERT_CANCELLED : r;
}
