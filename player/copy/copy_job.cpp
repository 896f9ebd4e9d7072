/*
 * Builds copy jobs from panel node paths, names where each copied file goes below a target folder,
 * and copies one file chunk by chunk. collect_copy_job parses the node's path and, by its level,
 * fills the job through add_day and add_folder, which search channel folders by wildcard. Every
 * append pushes a path and its KB size together, so the two vectors stay index-paired.
 * copy_one_file holds g_playerMutex only around calls on a recorder source (open, length, CopyTo,
 * close), so the progress callback and the flush of the destination run without it. Once the
 * destination is open, every outcome other than kOk or kPartial removes it.
 */
#include "player/copy/copy_job.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>

#include "player/shell/folder_helpers.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/recording_path.h"

namespace {

std::string channel_pattern(unsigned p, unsigned year, unsigned month, unsigned day, unsigned channel) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "/mnt/idea%u/%04u-%02u-%02u/%03u/*", p, year, month, day, channel);
  return buf;
}

// Adds the files of a folder search of 3000 KB and more.
void add_folder(const std::string& pattern, COPY_FILE_JOB* job) {
  // The lock spans the whole search, so FindFile and every FindNextFile run under it; being
  // recursive, it can also be taken by a caller that already holds it.
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  CFSFileFind finder;
  for (bool more = finder.FindFile(pattern.c_str()); more; more = finder.FindNextFile()) {
    const uint64_t kb = finder.GetLengthKB();
    // Sizes are stored as int32_t, so anything above INT32_MAX KB is dropped with the small files;
    // e.g. 2999 KB is skipped and 3000 KB is kept.
    if (kb < kCopyMinKB || kb > uint64_t(INT32_MAX)) continue;
    job->paths.push_back(finder.GetRoot() + finder.GetFileName());
    job->sizes.push_back(int32_t(kb));
  }
}

// Searches channels 1 to kCopyChannels in ascending order, so a day's files are listed channel by
// channel.
void add_day(unsigned p, unsigned year, unsigned month, unsigned day, COPY_FILE_JOB* job) {
  for (unsigned c = 1; c <= kCopyChannels; ++c) add_folder(channel_pattern(p, year, month, day, c), job);
}

// Decides whether copy_one_file takes the lock around source calls.
bool is_recorder(const std::string& path) { return is_recorder_mount_path(path.c_str()); }

}  // namespace

// Appends to the job without clearing it. Parsing starts at the first "ide" in the path, and a
// path whose fields do not all parse adds nothing.
void collect_copy_job(int level, const std::string& rel, const RecordCalendar& cal, COPY_FILE_JOB* job) {
  const size_t at = rel.find("ide");
  if (at == std::string::npos) return;
  const char* s = rel.c_str() + at;
  unsigned p = 0, year = 0, month = 0, day = 0, channel = 0;
  switch (level) {
    case 1:
      // Only two digits are read for the partition, and values of kCalendarPartitions or more
      // return before they could index past cal.days.
      if (std::sscanf(s, "idea%2u", &p) != 1 || p >= kCalendarPartitions) return;
      // Index y stands for year 2000+y, and m and d are zero-based; e.g. a nonzero
      // days[0][14][4][19] adds 2014-05-20.
      for (unsigned y = 0; y < kCalendarYears; ++y)
        for (unsigned m = 0; m < 12; ++m)
          for (unsigned d = 0; d < 31; ++d)
            if (cal.days[p][y][m][d] != 0) add_day(p, y + 2000, m + 1, d + 1, job);
      break;
    case 2:
      // All four fields must parse; "idea0/2014-05" reads three and adds nothing.
      if (std::sscanf(s, "idea%2u/%4u-%2u-%2u", &p, &year, &month, &day) != 4) return;
      add_day(p, year, month, day, job);
      break;
    case 3:
      if (std::sscanf(s, "idea%2u/%4u-%2u-%2u/%3u", &p, &year, &month, &day, &channel) != 5) return;
      add_folder(channel_pattern(p, year, month, day, channel), job);
      break;
    case 4: {
      // A recording node takes its one file whatever its size; e.g. 250*1024+100 bytes gives 250
      // KB through the shift by 10. A file that does not open adds nothing.
      const std::string full = "/mnt/" + rel;
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      CFSFile file;
      if (file.Open(full.c_str(), CFSFile::modeRead)) {
        job->paths.push_back(full);
        job->sizes.push_back(int32_t(file.GetLength() >> 10));
        file.Close();
      }
      break;
    }
    default:
      break;
  }
}

std::string copy_destination(const std::string& target, const std::string& source,
                             std::vector<std::string>* folders) {
  // Trailing slashes are dropped and a root target becomes empty, so "/" + "idea0/..." does not
  // start with "//".
  std::string base = target;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  // Cleared first so the list reflects only this call, and stays empty when the source has no
  // "/ide".
  if (folders) folders->clear();
  const size_t at = source.find("/ide");
  // Without "/ide" the file goes straight into the target under its last component; e.g. ("/t",
  // "/home/x/clip.h264") gives "/t/clip.h264".
  if (at == std::string::npos) {
    const size_t slash = source.rfind('/');
    return base + "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
  }
  const size_t last = source.rfind('/');
  std::string dest = base;
  size_t pos = at;
  // Each step appends one component with its leading slash and records the prefix; for
  // "/mnt/idea0/2014-05-19/003/name" and base "/T" it records "/T/idea0", "/T/idea0/2014-05-19"
  // and "/T/idea0/2014-05-19/003", then the return adds "/name".
  while (pos < last) {
    // Because pos is below last, a later slash always exists, so next never exceeds last.
    const size_t next = source.find('/', pos + 1);
    dest += source.substr(pos, next - pos);
    if (folders) folders->push_back(dest);
    pos = next;
  }
  return dest + source.substr(last);
}

int64_t copy_total_kb(const COPY_FILE_JOB& job) {
  // Summed in 64 bits, so many int32 sizes cannot overflow the total.
  int64_t total = 0;
  for (int32_t kb : job.sizes) total += kb;
  return total;
}

std::string copy_status_text(int64_t copied_kb, int64_t total_kb) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld/%lld KB", static_cast<long long>(copied_kb), static_cast<long long>(total_kb));
  return buf;
}

CopyOutcome copy_one_file(const std::string& source, const std::string& destination,
                          const std::function<void(uint32_t)>& chunk, const std::atomic<bool>* cancel,
                          CopyRead* read) {
  // A local stands in when no CopyRead is given, so the later writes through read are always
  // valid; resetting it means early failures report zero bytes.
  CopyRead ignored;
  if (read == nullptr) read = &ignored;
  *read = CopyRead{};
  // The destination's folders are created before anything is opened; a slash at position 0 means
  // the parent is the root, which needs no creation.
  const size_t slash = destination.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !create_directory_tree(QString::fromStdString(destination.substr(0, slash)), nullptr))
    return CopyOutcome::kDestinationFailed;

  const bool recorder = is_recorder(source);
  // Recorder files are read under the recorder-file lock, PC files without.
  auto lock = [&] {
    // Returns either a held lock or an empty one, so the same scopes serve recorder and PC
    // sources.
    return recorder ? std::unique_lock<std::recursive_mutex>(g_playerMutex) : std::unique_lock<std::recursive_mutex>();
  };
  CFSFile in;
  uint32_t length = 0;
  {
    auto l = lock();
    // Returns before the destination is opened, so no file is left behind.
    if (!in.Open(source.c_str(), CFSFile::modeRead)) return CopyOutcome::kSourceOpenFailed;
    length = in.GetLength();
  }
  read->length = length;
  // Closing a recorder source also needs the lock.
  auto close_in = [&] {
    auto l = lock();
    in.Close();
  };
  CFSFile out;
  if (!out.Open(destination.c_str(), CFSFile::modeWrite | CFSFile::modeCreate)) {
    close_in();
    return CopyOutcome::kDestinationFailed;
  }
  // Closes the destination before removing it, zeroes copied because the bytes are gone, and
  // closes the source last.
  auto fail = [&](CopyOutcome outcome) {
    read->copied = 0;
    out.Close();
    ops_remove(destination.c_str());
    close_in();
    return outcome;
  };
  uint64_t done = 0;
  for (;;) {
    // Each chunk goes from the disk to the destination in the kernel where
    // it can, else through memory, as a read and a write.
    uint32_t n = 0;
    bool write_failed = false;
    {
      auto l = lock();
      // write_failed tells a write failure apart from a read that returned nothing.
      n = in.CopyTo(out, kCopyChunk, &write_failed);
    }
    if (write_failed) return fail(CopyOutcome::kWriteFailed);
    if (n == 0) {
      // A zero read counts as the file's end. Only when nothing was copied from a non-empty source
      // does it count as kReadFailed and remove the destination; an empty source ends as kOk with
      // an empty file.
      if (done == 0 && length > 0) return fail(CopyOutcome::kReadFailed);
      break;
    }
    done += n;
    read->copied = done;
    // Tested after the chunk is written but before it is reported, so a cancelled chunk never
    // reaches the callback; a flag already set still copies one chunk before the removal.
    if (cancel != nullptr && cancel->load()) return fail(CopyOutcome::kCancelled);
    if (chunk) chunk(n);
  }
  // A failed flush removes the destination like a failed write.
  if (out.Flush() != 0) return fail(CopyOutcome::kWriteFailed);
  out.Close();
  close_in();
  // An early end keeps the bytes read; e.g. reads that stop after two chunks keep 65536 bytes and
  // return kPartial.
  return done < length ? CopyOutcome::kPartial : CopyOutcome::kOk;
}

// Only a trailing ".h264" is replaced; e.g. ("/t/a.h264.x", ".mp4") gives "/t/a.h264.x.mp4".
std::string copy_converted_name(const std::string& name, const char* extension) {
  const std::string ext = ".h264";
  if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    return name.substr(0, name.size() - ext.size()) + extension;
  return name + extension;
}
