/*
 * Carries out the real members of the recording file system access, each call into the library
 * made under g_playerMutex except CountDisks. Scan runs the disk scan, then keeps the drive
 * numbers of the disk table, a copy of the global calendar and the deduplicated names of the disks
 * and partitions the scan's startup notes mention. DayRecordings reads one channel's day of the
 * first disk's partition, cluster by cluster, up to the panel's cap.
 */
#include "player/panel/recorder_access.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "player/panel/record_panel_rules.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/part/startup_notes.h"

CRecorderAccess::CRecorderAccess() : m_calendar(std::make_unique<RecordCalendar>()) {
  // Leaves the calendar empty until the first Scan, so Calendar() can be read before any scan.
  record_calendar_clear(m_calendar.get());
}

CRecorderAccess::~CRecorderAccess() = default;

int CRecorderAccess::Scan() {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  const int result = disk_scan();
  VyrIdeInfo info{};
  ide_get_info(&info);
  m_drives.clear();
  // At most VYR_MAX_DISKS drives are kept, whatever ide_num reports.
  for (int i = 0; i < info.ide_num && i < VYR_MAX_DISKS; ++i) m_drives.push_back(s_diskNumber[i]);
  *m_calendar = g_calendar;
  m_unread.clear();
  // A note with a negative part names the whole disk; several notes for the same disk or partition
  // yield one name.
  for (const VyrStartupNote& n : vyr_startup_notes()) {
    std::vector<std::string> texts = {panel_disk_text(s_diskNumber[n.disk])};
    if (n.part >= 0) texts.push_back(panel_partition_text(unsigned(n.part)));
    const std::string name = panel_item_path(texts);
    if (std::find(m_unread.begin(), m_unread.end(), name) == m_unread.end()) m_unread.push_back(name);
  }
  return result;
}

std::vector<int> CRecorderAccess::DriveNumbers() const { return m_drives; }

std::vector<std::string> CRecorderAccess::UnreadParts() const { return m_unread; }

int CRecorderAccess::CountDisks() { return countDisks(); }

std::vector<std::string> CRecorderAccess::NamedDrives() const {
  if (std::getenv("RECFS_DISKS") == nullptr) return {};
  return vyr_host_drive_list();
}

const RecordCalendar& CRecorderAccess::Calendar() const { return *m_calendar; }

size_t CRecorderAccess::DayRecordings(unsigned partition, unsigned channel, PackedDateTime day,
                                      std::vector<VyrFileInfo>* out) {
  out->clear();
  if (channel >= VYR_ANY_CHANNEL) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  VyrPdp* d = get_pdp(int(kPanelRecorderDisk), int(partition));
  if (d == nullptr) return 0;
  const std::vector<uint32_t> clusters = vyr_day_recordings(d, day, uint8_t(channel));
  size_t looked_at = 0;
  // Clusters whose info cannot be read are skipped but still count as looked at. With
  // kPanelListMax + 5 readable clusters, the loop stops at kPanelListMax and returns 5.
  for (; looked_at < clusters.size() && out->size() < kPanelListMax; ++looked_at) {
    VyrFileInfo info;
    if (get_file_info_of_cluster(d, clusters[looked_at], &info) == 0) out->push_back(info);
  }
  return clusters.size() - looked_at;
}
