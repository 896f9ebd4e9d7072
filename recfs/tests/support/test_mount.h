// recfs/tests/support/test_mount.h -- a recorder mount without a disk.
//
// TestMount registers file operations under the prefix "/mnt/ide" that map
// a recorder path onto a file below a folder of the PC:
//
//   /mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264
//     -> <root>/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264
//
// The file holds a recording's bytes as the recorder mount delivers them
// (the header block already hidden), so player code reads recorder paths
// through CFSFile and lists them through CFSFileFind as it would on a disk.
// Like the recorder mount, opening takes only names ending in ".h264" or
// ".jpg" and the calendar pseudo-file "WorkDirectory" of a partition folder
// (built from the date folders that hold a file); fgets finds no line,
// fputs, remove, mkdir and rmdir fail, and every path counts as accessible.
// A search lists the files of a channel folder in name order, each with its
// size and its last-write time (AddRecording sets that to the start).
//
// One TestMount may be alive at a time. A file or search opened on it stays
// usable after it is gone (it is a PC file); one opened after it is gone
// fails, as on a recorder mount taken away, also from another thread.
#pragma once

#include <string>

#include "recfs/src/adapt/recording_path.h"

class TestMount {
 public:
  // Mounts over `root`, an existing folder.
  explicit TestMount(std::string root);
  ~TestMount();  // unmounts
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  const std::string& root() const { return m_root; }

  // The PC file behind a recorder path; empty when the path is not a
  // recorder path or has a "." or ".." component.
  std::string HostPath(const std::string& recorder_path) const;

  // Writes a recording's bytes to the file behind its path (creating the
  // folders), sets the file's last-write time to the recording's start
  // (local time) and returns the recorder path; empty on failure.
  std::string AddRecording(const RecordingPath& p, const std::string& data) const;

 private:
  std::string m_root;
};
