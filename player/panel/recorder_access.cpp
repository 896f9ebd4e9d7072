#include "player/panel/recorder_access.h"

#include <cstdlib>
#include <mutex>

#include "player/panel/record_panel_rules.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/src/file/find_files.h"

CRecorderAccess::CRecorderAccess() : m_calendar(std::make_unique<RecordCalendar>()) {
  record_calendar_clear(m_calendar.get());
}

CRecorderAccess::~CRecorderAccess() = default;

int CRecorderAccess::Scan() {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  const int result = disk_scan();
  VyrIdeInfo info{};
  ide_get_info(&info);
  m_drives.clear();
  for (int i = 0; i < info.ide_num && i < VYR_MAX_DISKS; ++i) m_drives.push_back(s_diskNumber[i]);
  *m_calendar = g_calendar;
  return result;
}

std::vector<int> CRecorderAccess::DriveNumbers() const { return m_drives; }

int CRecorderAccess::CountDisks() { return countDisks(); }

std::vector<std::string> CRecorderAccess::NamedDrives() const {
  if (std::getenv("RECFS_DISKS") == nullptr) return {};
  return vyr_host_drive_list();
}

const RecordCalendar& CRecorderAccess::Calendar() const { return *m_calendar; }

void CRecorderAccess::FindFiles(unsigned channel, PackedDateTime start, PackedDateTime end,
                                std::vector<VyrFileInfo>* out) {
  out->assign(kPanelListMax, VyrFileInfo{});
  uint32_t count = kPanelListMax;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    // Every type (the mask is one byte), hint 0, partitions of driver types
    // 0, 1 and 5 with video recordings, any stream type.
    if (vyr_find_files(uint8_t(channel), start, end, &count, out->data(), 0xFF, 0, 35, 2) != 0) count = 0;
  }
  out->resize(count <= kPanelListMax ? count : 0);
}
