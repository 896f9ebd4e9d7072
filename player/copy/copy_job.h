// Copy to the PC without the dialogs: the copy job that the panel collects
// for a node, the destination names that keep the recorder's folders, the
// copy of one file in chunks of 0x8000 bytes, and the conversion of a copied
// file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recfs/mount/record_calendar.h"

// The recordings to copy: full names under "/mnt" with their sizes in KB,
// and the folder of the PC they go to.
struct COPY_FILE_JOB {
  std::vector<std::string> paths;
  std::vector<int32_t> sizes;
  std::string target;
};

// Files of a folder search smaller than this (KB) are not copied.
constexpr uint64_t kCopyMinKB = 3000;
// Channel folders searched for a day.
constexpr unsigned kCopyChannels = 32;
// The chunk of one read and write.
constexpr uint32_t kCopyChunk = 0x8000;

// Collects the job for a node of the panel (level 1 partition, 2 day,
// 3 channel, 4 recording) from its partition-relative path: the recordings
// of the folder searches of 3000 KB and more, or the one recording of a
// recording node whatever its size. Searches and opens run under the
// recorder-file lock.
void collect_copy_job(int level, const std::string& relative_path, const RecordCalendar& calendar,
                      COPY_FILE_JOB* job);

// The destination of a source: the target folder, then the source's folders
// from its partition folder on, then its name:
//   ("/home/me/Copy", "/mnt/idea0/2014-05-19/003/10.00.00-...h264")
//     -> "/home/me/Copy/idea0/2014-05-19/003/10.00.00-...h264"
// with the folders to create in order (".../idea0", ".../2014-05-19",
// ".../003"). A source without "/ide" goes straight into the target folder
// under its own name.
std::string copy_destination(const std::string& target, const std::string& source,
                             std::vector<std::string>* folders);

// The sum of the job's sizes in KB.
int64_t copy_total_kb(const COPY_FILE_JOB& job);

// "%d/%d KB".
std::string copy_status_text(int64_t copied_kb, int64_t total_kb);

// How the copy of one file ended. A read that fails ends the file's copy as
// if the file had ended there: what was read before it stays (kPartial).
// Anything else but kOk removes what was written of the destination.
enum class CopyOutcome {
  kOk,
  kPartial,            // a read failed before the source's end: the part before it is kept
  kSourceOpenFailed,
  kDestinationFailed,  // the destination (or its folders) could not be created
  kReadFailed,         // the first read failed: nothing was copied
  kWriteFailed,
  kCancelled,
};

// How much of a source was copied.
struct CopyRead {
  uint64_t copied = 0;  // bytes written to the destination
  uint64_t length = 0;  // the source's length
};

// Copies a source (a recorder file, read under the recorder-file lock, or a
// PC file) to a destination of the PC, creating the destination's folders,
// in chunks of kCopyChunk bytes (CFSFile::CopyTo: in the kernel where the
// chunk lies in one run of the disk). `chunk` is called after every chunk written
// with its size in bytes; the cancel flag is tested after every chunk.
// *read (when given) tells how much was copied.
CopyOutcome copy_one_file(const std::string& source, const std::string& destination,
                          const std::function<void(uint32_t bytes)>& chunk, const std::atomic<bool>* cancel,
                          CopyRead* read = nullptr);

// The name of a copied file converted to another container: the last
// ".h264" replaced by the extension (or the extension appended).
std::string copy_converted_name(const std::string& name, const char* extension);
