// What the recordings panel asks of the recording file system, in one
// class whose members tests replace: the disk scan with the disk table and
// the calendar it leaves, the disk count of the one-second poll, and the
// listing of a channel's day.
//
// The real members call the library under the recorder-file lock
// (g_playerMutex), except CountDisks, which opens drive handles of its own
// and takes no lock, so the poll never waits for a player's read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/packed_datetime.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/common/vyr_file_info.h"

class CRecorderAccess {
 public:
  CRecorderAccess();
  virtual ~CRecorderAccess();
  CRecorderAccess(const CRecorderAccess&) = delete;
  CRecorderAccess& operator=(const CRecorderAccess&) = delete;

  // Scans the disks, starts the library again, mounts "/mnt" and rebuilds
  // the calendar; then keeps the drive numbers of the disk table and a copy
  // of the calendar. Returns the scan's result. Every recorder file open at
  // that moment turns invalid.
  virtual int Scan();
  // The drive number of each recorder disk of the last scan.
  virtual std::vector<int> DriveNumbers() const;
  // What the last scan could not read whole (left out, mounted or read as
  // found), named as the panel names its nodes: "PhysicalDrive2" for a
  // disk, "PhysicalDrive2/idea1" for a partition; each once, by disk.
  virtual std::vector<std::string> UnreadParts() const;
  // The number of recorder disks attached now (any thread).
  virtual int CountDisks();
  // The drives named in RECFS_DISKS, in their order; empty when the
  // variable is not set (the machine's own disks are then looked at).
  virtual std::vector<std::string> NamedDrives() const;
  // The calendar of the last scan.
  virtual const RecordCalendar& Calendar() const;
  // The recordings of a channel (0-based) of the first disk's partition
  // that start on the date of `day` (its year, month and day as stored), in
  // start order, at most kPanelListMax: the listing of the panel's channel
  // nodes. They come from the partition's recording starts, as the mount's
  // day listing does, so each is listed under the date its own first item
  // carries and a damaged date beside it hides none. Returns how many more
  // recordings of that channel and day the disk holds past the first
  // kPanelListMax (0 when the listing holds them all).
  virtual size_t DayRecordings(unsigned partition, unsigned channel, PackedDateTime day,
                               std::vector<VyrFileInfo>* out);

 protected:
  std::vector<int> m_drives;
  std::vector<std::string> m_unread;
  std::unique_ptr<RecordCalendar> m_calendar;
};
