/*
 * Copies the frames of a recording whose times fall in a span into an output file. Opening,
 * reading and closing the recording happen under g_playerMutex, while the output is written
 * without it. Each block is pushed into a Mirelo reader, and the frames it yields are compared
 * with the job's start and end. Every exit except success or a partial cut goes through one path
 * that closes both files and removes the output. The cancel flag is polled before each block.
 */
#include "player/cut/cut_worker.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mirelo/mirelo.h"
#include "player/language/init_language.h"
#include "player/players/player_shared.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"

namespace {

// Lets unique_ptr free the reader through Mirelo_Destroy on every return.
struct ReaderDeleter {
  void operator()(MireloReader* r) const { Mirelo_Destroy(r); }
};

std::string tr(const char* key) { return CInitLanguage::Instance()->Translate(key); }

}  // namespace

CutResult cut_by_time(const CutJob& job, const CutReport& report, const std::atomic<bool>* cancel) {
  CutResult result;
  auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

  CFSFile recording;
  uint32_t total = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    if (!recording.Open(job.recording.c_str(), CFSFile::modeRead)) {
      result.outcome = CutOutcome::kOpenFailed;
      return result;
    }
    total = recording.GetLength();
  }
  result.length = total;
  // The recording is closed on every way out, under the lock.
  auto close_recording = [&] {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    recording.Close();
  };

  CFSFile output;
  if (!output.Open(job.output.c_str(), CFSFile::modeReadWrite | CFSFile::modeCreate)) {
    close_recording();
    result.outcome = CutOutcome::kCreateFailed;
    return result;
  }
  // Returns a copy of result carrying the given outcome, after closing the output, removing it and
  // closing the recording, in that order.
  auto fail = [&](CutOutcome outcome) {
    output.Close();
    ops_remove(job.output.c_str());
    close_recording();
    result.outcome = outcome;
    return result;
  };

  std::unique_ptr<MireloReader, ReaderDeleter> reader(Mirelo_Create(0));
  if (!reader) return fail(CutOutcome::kReadFailed);
  std::vector<uint8_t> buffer(kCutReadBlock);
  const int span = vyr_time_diff(job.end, job.start);
  uint64_t bytes_read = 0;
  PackedDateTime last = 0;
  bool done = false;
  const std::string cut_pos = tr("Cut Pos");
  const std::string find_start = tr("Find Start Pos");

  while (!done) {
    if (cancelled()) return fail(CutOutcome::kCancelled);
    uint32_t n = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      n = recording.Read(buffer.data(), kCutReadBlock);
    }
    if (n == 0) {
      // The end of the recording, or a read that failed before it: what
      // was cut before the failure stays.
      if (bytes_read < total) {
        // A read that stops short of the length with nothing written is a read failure; with
        // frames already written the outcome becomes kPartial and they are kept.
        if (result.frames_written == 0) return fail(CutOutcome::kReadFailed);
        result.outcome = CutOutcome::kPartial;
      }
      break;
    }
    bytes_read += n;
    result.bytes_read = bytes_read;
    if (!Mirelo_PushBytes(reader.get(), buffer.data(), n)) return fail(CutOutcome::kReadFailed);
    while (MIRELO_FRAME_INFO* f = Mirelo_NextFrame(reader.get())) {
      // Frames without a year carry no usable time and are skipped.
      if (f->nYear == 0) continue;
      const PackedDateTime v = f->nPackedTime;
      result.last_read = v;
      // A frame past the end stops further reads, but the rest of this block's frames are still
      // examined.
      if (vyr_time_compare(v, job.end) > 0) {
        done = true;
        continue;
      }
      if (vyr_time_compare(v, job.start) < 0) {
        // While searching for the start, the status shows bytes read against the total at position
        // 0, only when the frame time changes.
        if (v != last && report) {
          char text[256];
          std::snprintf(text, sizeof text, "%s %llu/%u", find_start.c_str(),
                        static_cast<unsigned long long>(bytes_read), total);
          report(0, text);
        }
        last = v;
        continue;
      }
      if (v != last) {
        // Position through the span in thousandths: with a 600-second span, a frame 150 seconds
        // after the start gives 250.
        const int p = span > 0 ? int(double(vyr_time_diff(v, job.start)) / double(span) * 1000.0) : 0;
        player_trace("m_ctrlProgressCut pos=%d dwtimer= %d totalTime = %d", p, vyr_time_diff(v, job.start), span);
        if (report) {
          char text[256];
          std::snprintf(text, sizeof text, "%s %d/1000", cut_pos.c_str(), p);
          report(p, text);
        }
      }
      last = v;
      if (output.Write(f->pData, f->nLength) != f->nLength) return fail(CutOutcome::kWriteFailed);
      result.bytes_written += f->nLength;
      // Post-increment: the first frame written also sets first_written.
      if (result.frames_written++ == 0) result.first_written = v;
      result.last_written = v;
    }
  }
  if (result.frames_written == 0) return fail(CutOutcome::kEmpty);
  if (output.Flush() != 0) return fail(CutOutcome::kWriteFailed);
  output.Close();
  close_recording();
  // A partial cut keeps its outcome and skips the finish report; only a full read reaches kOk,
  // since outcome starts as kOpenFailed.
  if (result.outcome == CutOutcome::kPartial) return result;
  if (report) report(1000, tr("Cut Finish"));
  result.outcome = CutOutcome::kOk;
  return result;
}
