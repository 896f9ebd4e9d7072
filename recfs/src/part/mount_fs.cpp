// recfs/src/part/mount_fs.cpp -- start-up, descriptor slots, version block,
// partition table, failed transfers and the administrative calls.
#include "recfs/src/part/mount_fs.h"

#include <cstdio>
#include <cstring>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/part/file_handle.h"
#include "recfs/src/part/time_section.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/descriptor_check.h"
#include "recfs/src/part/drivers_dump.h"
#include "recfs/src/part/format.h"
#include "recfs/src/part/repair.h"
#include "recfs/src/ud/ud_area.h"

int32_t g_fs_change = 0;
uint32_t g_admin_ide_msk = 0;
PackedDateTime g_shutdown_time = 0;

namespace {

uint32_t s_unreadable_mask = 0;
uint32_t s_version_as_found = 0;          // disks whose damaged version block start-up read past
uint8_t s_past_end_mask[VYR_MAX_DISKS];  // per disk: bit p = partition p runs past the disk's end
uint8_t s_no_slot_mask[VYR_MAX_DISKS];   // per disk: bit p = partition p found every slot in use
uint8_t s_overlap_mask[VYR_MAX_DISKS];   // per disk: bit p = partition p overlaps another, not mounted as usual
uint8_t s_refused_mask[VYR_MAX_DISKS];   // per disk: bit p = descriptor refused, partition not blank
uint8_t s_disagree_mask[VYR_MAX_DISKS];  // per disk: bit p = mounted, descriptor contradicts its directory
uint8_t s_empty_entry_mask[VYR_MAX_DISKS];  // per disk: bit p = valid entry of no sectors, a descriptor behind it
char s_refused_why[VYR_MAX_DISKS][VYR_MAX_PARTS][96];
const char* s_disagree_why[VYR_MAX_DISKS][VYR_MAX_PARTS];
char s_version_found[VYR_MAX_DISKS][64];  // what a damaged version block holds, as text
const char* s_load_failure = nullptr;     // why the last load_pdp gave null
char s_mount_why[96];                     // why the last mount_partition refused a descriptor
bool s_mount_loaded = false;              // whether it had loaded one (with its mark) to refuse

// vyr_fs_mount; `repair` false leaves a partition left open by a power loss
// as it is (for a partition that runs past the end of its disk).  On a
// failure, *why (when given) says what was wrong.
int mount_partition(int disk, int part, bool repair, const char** why = nullptr);

void note_refused(int disk, int part, const char* why) {
  s_refused_mask[disk] |= static_cast<uint8_t>(1u << part);
  std::snprintf(s_refused_why[disk][part], sizeof s_refused_why[disk][part], "%s", why ? why : "not valid");
}

// After a partition mounted: named when its descriptor contradicts its own
// directory, index or driver type (it stays mounted as it is).
void check_agreement(int disk, int part) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return;
  const char* why = vyr_descriptor_contradicted(d);
  if (!why) return;
  fs_warn("disk %d part %d: its descriptor does not agree with its partition (%s)\n", disk, part, why);
  s_disagree_mask[disk] |= static_cast<uint8_t>(1u << part);
  s_disagree_why[disk][part] = why;
}

// Whether entry p of disk d's table, which reads with no sectors, is valid
// and points at a descriptor with its mark and sound counts that is no
// other entry's: where its start says (start + 24), or where the old form
// keeps it (the sector its descriptor pointer names).  A damaged sector
// count drops a partition this way.
bool empty_entry_holds_descriptor(int d, int p, const VyrPartRange* table) {
  VyrBufferHead* t = bread(d, VYR_PART_TABLE_SECTOR);
  if (!t) return false;
  VyrPartitionEntry e{};
  vyr_pt_entry_decode(t->data, static_cast<unsigned>(p), &e);
  buf_release(t);
  if (e.valid == 0) return false;
  const uint64_t disk_sectors = vyr_disk_sectors(d);
  const uint64_t at_start = e.start <= UINT64_MAX - VYR_TEMP_OFF ? e.start + VYR_TEMP_OFF : UINT64_MAX;
  for (const uint64_t sector : {at_start, static_cast<uint64_t>(e.desc)}) {
    if (sector >= disk_sectors) continue;
    bool others = false;
    for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
      if (table[q].sectors != 0 && table[q].start <= UINT64_MAX - VYR_TEMP_OFF &&
          table[q].start + VYR_TEMP_OFF == sector)
        others = true;
    if (others) continue;
    VyrBufferHead* b = bread(d, sector);
    if (!b) continue;
    bool sound = false;
    if (vyr_pd_has_magic(b->data)) {
      VyrPartitionDescriptor pd;
      vyr_pd_decode(b->data, &pd);
      sound = vyr_pdp_defect(&pd) == nullptr;
    }
    buf_release(b);
    if (sound) return true;
  }
  return false;
}

void copy_host_table() {
  VyrIdeInfo host{};
  int n = ide_get_info(&host);
  g_ide_info.ide_num = host.ide_num;
  g_ide_info.ide_port = host.ide_port;
  g_ide_info.ide_msk = host.ide_msk;
  g_ide_info.ide_bad = host.ide_bad;
  for (unsigned i = 0; i < VYR_MAX_DISKS; ++i) g_ide_info.capacity[i] = host.capacity[i];
  (void)n;
}

int disk_count() {
  int n = g_ide_info.ide_num;
  if (n < 0) n = 0;
  if (n > static_cast<int>(VYR_MAX_DISKS)) n = VYR_MAX_DISKS;
  return n;
}

// Steps 1-3 of the start-up; returns the number of disks.
int init_begin(const PackedDateTime* shutdown) {
  g_shutdown_time = shutdown ? *shutdown : 0;
  copy_host_table();
  int n = disk_count();
  fs_print("vyr_file_sys_init() libVYR.a %s, Build in:%s %s\n", "$Rev: 9 $", "May 19 2014", "15:15:11");
  fs_print("disk_num = %d\n", n);
  fs_print("ide_num:%d\n", g_ide_info.ide_num);
  fs_print("ide_port:%d\n", g_ide_info.ide_port);
  fs_print("ide_mask:0x%x\n", g_ide_info.ide_msk);
  fs_print("ide_bad:0x%x\n", g_ide_info.ide_bad);
  fs_print("cap: ");
  for (int d = 0; d < n; ++d)
    fs_print("%llu, %llu(G) ", static_cast<unsigned long long>(g_ide_info.capacity[d]),
             static_cast<unsigned long long>(g_ide_info.capacity[d] >> 21));
  fs_print("\n");
  buf_cache_init();
  disk_power_init();
  vyr_free_all_slots();
  reset_file_handles();
  s_unreadable_mask = 0;
  vyr_clear_failed_read_mask();
  std::memset(s_past_end_mask, 0, sizeof s_past_end_mask);
  std::memset(s_no_slot_mask, 0, sizeof s_no_slot_mask);
  std::memset(s_overlap_mask, 0, sizeof s_overlap_mask);
  std::memset(s_refused_mask, 0, sizeof s_refused_mask);
  std::memset(s_disagree_mask, 0, sizeof s_disagree_mask);
  std::memset(s_empty_entry_mask, 0, sizeof s_empty_entry_mask);
  std::memset(s_version_found, 0, sizeof s_version_found);
  s_version_as_found = 0;
  return n;
}

// True when partition `part` of `disk` holds a slot or a free one is left.
// Otherwise the partition is not used: an error line says so, and the
// partition is remembered (vyr_no_slot_partition_mask).  Nothing is
// formatted or repaired for it.
bool slot_for(int disk, int part) {
  if (get_pdp(disk, part)) return true;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (!vyr_slot_used(vyr_slot(i))) return true;
  fs_error("partition %d of disk %d: all %d partition slots are in use: not used\n", part, disk, VYR_MAX_SLOTS);
  s_no_slot_mask[disk] |= static_cast<uint8_t>(1u << part);
  return false;
}

// Step 4 for one disk.  Returns 0, or 1 when its partition table could not be
// read (only reported when `reinit` is false).
//
// A reader formats or re-initialises in memory only what is blank: a
// partition whose descriptor is refused but which holds something is left
// unmounted and named (s_refused_mask), and a disk whose version block is
// not valid but which holds something is read as found: its table as it
// stands, each partition mounted when its descriptor is sound, nothing
// repaired, formatted or given a ring (s_version_as_found).
int mount_disk(int d, bool reinit) {
  fs_debug("disk %d:\n", d);
  bool converted = false;
  VyrBufferHead* b = bread(d, VYR_VERSION_SECTOR);
  if (!b) {
    fs_error("disk %d: version block unreadable, disk left unmounted\n", d);
    s_unreadable_mask |= 1u << d;
    return 1;
  }
  if (vyr_version_block_is_v03(b->data)) {
    std::memcpy(b->data, VYR_VERSION_04, sizeof VYR_VERSION_04);
    b->data[510] = 'Q';
    b->data[511] = 'Y';
    b->dirty = 1;
    buf_write(b);
    fs_print("VYR0.3->VYR0.4 compat convert!\n");
    converted = true;
  }
  buf_release(b);

  VyrPartRange table[VYR_MAX_PARTS] = {};
  int rc = vyr_read_partitions(d, table, VYR_MAX_SLOTS);
  if (rc == VYR_ERR_IO) {
    // A read error is not a foreign format: re-initialising would show the
    // disk as empty.
    fs_error("disk %d: partition table unreadable, disk left unmounted\n", d);
    s_unreadable_mask |= 1u << d;
    return 1;
  }
  bool as_found = false;
  if (rc != 0) {
    fs_print("read fs partitions failed.\n");
    if (!reinit) return 1;
    const int blank = vyr_disk_is_blank(d);
    if (blank == 1) {
      if (!slot_for(d, 0)) return 0;
      vyr_report_event(VYR_EVT_CLEAR_DRIVER, VYR_EVT_FMT_CLEAR_DRIVER, d, 'a');
      reinit_disk(d);
      return 0;
    }
    if (blank < 0) {
      fs_error("disk %d: version block not valid and the disk cannot be read: disk left unmounted\n", d);
      s_unreadable_mask |= 1u << d;
      return 1;
    }
    // Re-initialising would show a disk that holds something as empty.
    VyrBufferHead* v = bread(d, VYR_VERSION_SECTOR);
    if (v) {
      char text[8] = {};
      for (int i = 0; i < 7 && v->data[i]; ++i)
        text[i] = (v->data[i] >= 0x20 && v->data[i] < 0x7F) ? char(v->data[i]) : '?';
      std::snprintf(s_version_found[d], sizeof s_version_found[d], "\"%s\", flag bytes 0x%02x 0x%02x", text,
                    v->data[510], v->data[511]);
      buf_release(v);
    }
    fs_error("disk %d: version block not valid (%s), disk not blank: partitions read as found\n", d,
             s_version_found[d]);
    s_version_as_found |= 1u << d;
    as_found = true;
    rc = vyr_read_partitions(d, table, VYR_MAX_SLOTS);
    if (rc != 0) {
      fs_error("disk %d: partition table unreadable, disk left unmounted\n", d);
      s_unreadable_mask |= 1u << d;
      return 1;
    }
  }
  const uint64_t disk_sectors = vyr_disk_sectors(d);
  // Entries that share sectors with another entry (a damaged table): bit q
  // of overlaps[p] when entries p and q overlap.
  uint32_t overlaps[VYR_MAX_PARTS] = {};
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p)
    for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
      if (p != q && vyr_part_ranges_overlap(&table[p], &table[q])) overlaps[p] |= 1u << q;
  // A version 0.3 disk gives each partition mounted as usual its user-data
  // ring, cleared, where the ring lies in the reserved clusters.  On a
  // partition whose reserved clusters do not hold it, the ring would lie
  // over recordings (those of a partition under about 3 GB): the partition
  // gets none, and its recordings read the disk's bytes.
  auto give_ring = [&](int p) {
    VyrPdp* pd = get_pdp(d, p);
    if (!converted || !pd) return;
    // The ring is cleared up to the end of the data area; that must lie
    // inside the entry.
    if (static_cast<uint64_t>(pd->data_off) + static_cast<uint64_t>(pd->total_clus) * pd->sec_per_clus >
        table[p].sectors) {
      fs_warn("partition %d: its data area reaches past its table entry: no user-data ring given\n", p);
      return;
    }
    const uint64_t ring_end = static_cast<uint64_t>(pd->data_off) + VYR_UD_OFF_FROM_DATA +
                              static_cast<uint64_t>(VYR_UD_CAPACITY) * VYR_UD_ITEM_SIZE / VYR_SECTOR_SIZE;
    const uint64_t reserved_end =
        static_cast<uint64_t>(pd->data_off) + static_cast<uint64_t>(pd->rev_clus) * pd->sec_per_clus;
    if (ring_end > reserved_end) {
      fs_warn("partition %d: a user-data ring would lie over its recordings: none given\n", p);
      pd->ud_off = 0;
      pd->ud_first_item = pd->ud_last_item = 1;
      save_pdp(pd);
      return;
    }
    pd->ud_off = pd->data_off + VYR_UD_OFF_FROM_DATA;
    pd->ud_item_size = VYR_UD_ITEM_SIZE;
    pd->ud_capacity = VYR_UD_CAPACITY;
    pd->ud_first_item = pd->ud_last_item = 1;
    init_ud_area(pd);
    save_pdp(pd);
  };
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p) {
    if (table[p].sectors == 0) {
      fs_debug("empty partition!\n");
      if (empty_entry_holds_descriptor(d, p, table)) {
        fs_error("disk %d: entry %d of the partition table gives no sectors, a descriptor is there: not mounted\n",
                 d, p);
        s_empty_entry_mask[d] |= static_cast<uint8_t>(1u << p);
      }
      continue;
    }
    fs_debug("partition %d:\n", p);
    if (!slot_for(d, p)) continue;
    if (overlaps[p]) {
      // Formatting or repairing it would write, in memory, over sectors
      // that another partition reads.  It is mounted as found when its
      // descriptor is sound, and changed only when every partition it
      // overlaps is left unmounted (below).
      for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
        if (overlaps[p] & (1u << q)) fs_warn("partition %d overlaps partition %d\n", p, q);
      s_overlap_mask[d] |= static_cast<uint8_t>(1u << p);
    }
    if (vyr_range_past_end(&table[p], disk_sectors)) {
      // A damaged table entry, or a copy of the disk cut short: formatting
      // or repairing it would lay areas over sectors that do not exist.  It
      // is mounted as found when its descriptor is sound, and never changed.
      fs_warn("partition %d ends past the end of the disk\n", p);
      s_past_end_mask[d] |= 1u << p;
      if (mount_partition(d, p, false) != 0) free_driver(d, p);
      check_agreement(d, p);
      continue;
    }
    if (overlaps[p]) {
      if (mount_partition(d, p, false) != 0) free_driver(d, p);
      check_agreement(d, p);
      continue;
    }
    const char* why = nullptr;
    if (mount_partition(d, p, !as_found, &why) != 0) {
      free_driver(d, p);
      const int blank = as_found ? 0 : vyr_partition_is_blank(d, table[p].start, table[p].sectors);
      if (blank == 1) {
        // Nothing on it to hide: formatted in memory, as on the recorder.
        // (A descriptor found there may lie past an entry too small for
        // the sectors read as blank: then it is named as refused.)
        const bool loaded = s_mount_loaded;
        char refused[sizeof s_mount_why];
        std::snprintf(refused, sizeof refused, "%s", why ? why : "");
        vyr_format_driver(d, p, VYR_DEFAULT_SEC_PER_CLUS);
        if (vyr_fs_mount(d, p) != 0) {
          fs_warn("mount fs partition failed.\n");
          free_driver(d, p);
          if (loaded) note_refused(d, p, refused);
        }
      } else {
        if (blank < 0) why = "it cannot be read";
        fs_error("disk %d part %d: descriptor not valid (%s), partition not blank: not formatted, not mounted\n",
                 d, p, why ? why : "");
        note_refused(d, p, why);
        continue;
      }
    }
    give_ring(p);
    check_agreement(d, p);
  }
  // A partition whose neighbours over its sectors are all left unmounted
  // shares them with nothing that reads them: it is mounted as usual
  // (repaired when a power loss left it open), as on an undamaged disk.
  // One that did not mount as found stays unmounted: formatting it would
  // still lay areas over the others' sectors.  Where two overlapping
  // partitions both mount, neither is changed.  On a disk read as found,
  // nothing is repaired.
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p) {
    if (as_found || !overlaps[p] || !get_pdp(d, p) || vyr_range_past_end(&table[p], disk_sectors)) continue;
    bool alone = true;
    for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
      if ((overlaps[p] & (1u << q)) && get_pdp(d, q)) alone = false;
    if (!alone) {
      fs_warn("partition %d overlaps a mounted partition: mounted as found, not repaired\n", p);
      continue;
    }
    free_driver(d, p);
    s_disagree_mask[d] &= static_cast<uint8_t>(~(1u << p));
    if (vyr_fs_mount(d, p) != 0) {
      free_driver(d, p);
      continue;
    }
    s_overlap_mask[d] &= static_cast<uint8_t>(~(1u << p));
    give_ring(p);
    check_agreement(d, p);
  }
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p)
    if ((s_overlap_mask[d] & (1u << p)) && !get_pdp(d, p))
      fs_warn("partition %d overlaps another partition: not mounted\n", p);
  return 0;
}

int init_end(int32_t* count) {
  int result = 0;
  for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) {
    int r = select_work_driver(type);
    if (type == 0 && r != 0) result = VYR_ERR_NO_DRIVER;
  }
  ++g_fs_change;
  fs_debug("g_fs_change: %d\n", g_fs_change);
  int32_t n = 0;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (vyr_slot(i)->driver_type == 0 && vyr_slot(i)->error == 0) ++n;
  if (count) *count = n;
  fs_print("vyr_file_sys_init() end============================\n\n");
  dump_drivers();
  fs_print("\n");
  return result;
}

}  // namespace

uint32_t vyr_unreadable_disk_mask(void) { return s_unreadable_mask; }

uint32_t vyr_version_as_found_mask(void) { return s_version_as_found; }

const char* vyr_version_found(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) && (s_version_as_found & (1u << disk))
             ? s_version_found[disk]
             : nullptr;
}

uint32_t vyr_refused_partition_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_refused_mask[disk] : 0;
}

uint32_t vyr_disagreeing_partition_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_disagree_mask[disk] : 0;
}

uint32_t vyr_empty_entry_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_empty_entry_mask[disk] : 0;
}

const char* vyr_partition_defect_text(int disk, int part) {
  if (disk < 0 || disk >= static_cast<int>(VYR_MAX_DISKS) || part < 0 || part >= static_cast<int>(VYR_MAX_PARTS))
    return nullptr;
  if (s_refused_mask[disk] & (1u << part)) return s_refused_why[disk][part];
  if (s_disagree_mask[disk] & (1u << part)) return s_disagree_why[disk][part];
  return nullptr;
}

int vyr_file_sys_init(int32_t* count, const PackedDateTime* shutdown) {
  if (count) *count = 0;
  int n = init_begin(shutdown);
  for (int d = 0; d < n; ++d) mount_disk(d, true);
  return init_end(count);
}

int vyr_file_sys_init_begin(const PackedDateTime* shutdown) {
  fs_print("\nVYR: $base Dir XXX, $Source svn: XXX, $Include svn: XXX, $Build in:%s, %s\n\n", __DATE__,
           __TIME__);
  init_begin(shutdown);
  return 0;
}

uint32_t vyr_mount_all(void) {
  uint32_t failed = 0;
  int n = disk_count();
  for (int d = 0; d < n; ++d) {
    if (is_admin_disk(d) != 0) continue;
    if (mount_disk(d, false) != 0) failed |= 1u << d;
  }
  return failed;
}

int vyr_file_sys_init_end(int32_t* count) { return init_end(count); }

int vyr_fs_mount(int disk, int part) { return mount_partition(disk, part, true); }

namespace {

int mount_partition(int disk, int part, bool repair, const char** why) {
  const char* unused = nullptr;
  if (!why) why = &unused;
  *why = nullptr;
  if (part < 0 || part >= static_cast<int>(VYR_MAX_PARTS)) return -1;
  VyrPartRange table[VYR_MAX_PARTS] = {};
  if (vyr_read_partitions(disk, table, VYR_MAX_PARTS) != 0) {
    *why = "the partition table cannot be read";
    return -1;
  }
  const VyrPartRange& e = table[part];
  s_mount_loaded = false;
  if (e.sectors == 0) return -1;
  VyrPdp* d = load_pdp(disk, part, e.start);
  if (!d) {
    *why = s_load_failure;
    return -1;
  }
  s_mount_loaded = true;
  // Nothing is read or written through a descriptor that places it
  // elsewhere than its entry's layout: a repair, too, writes only inside
  // the entry.
  const char* misplaced = vyr_descriptor_misplaced(d, &e, s_mount_why, sizeof s_mount_why);
  if (misplaced) {
    fs_error("disk %d part %d: %s\n", disk, part, misplaced);
    *why = misplaced;
    fs_warn("vyr_fs_mount failed, partition crashed\n");
    return -1;
  }
  if (repair && d->status != VYR_STATUS_CLEAN &&
      (d->driver_type == 0 || d->driver_type == 3 || d->driver_type == 4)) {
    // One that contradicts its directory is mounted as found (and named
    // after the mount), not changed in memory.
    if (const char* contradicted = vyr_descriptor_contradicted(d, false)) {
      fs_warn("disk %d part %d: %s: mounted as found, not repaired\n", disk, part, contradicted);
    } else {
      restore_fs41(d);
      save_pdp(d);
    }
  }
  build_time_sections(d);
  return 0;
}

}  // namespace

uint64_t vyr_disk_sectors(int disk) { return ide_disk_sectors(disk); }

bool vyr_range_past_end(const VyrPartRange* r, uint64_t disk_sectors) {
  return r->start > disk_sectors || r->sectors > disk_sectors - r->start;
}

int vyr_partition_past_end(int disk, int part) {
  if (disk < 0 || disk >= disk_count() || part < 0 || part >= static_cast<int>(VYR_MAX_PARTS)) return -1;
  VyrPartRange table[VYR_MAX_PARTS] = {};
  if (vyr_read_partitions(disk, table, VYR_MAX_PARTS) != 0) return -1;
  if (table[part].sectors == 0) return 0;
  return vyr_range_past_end(&table[part], vyr_disk_sectors(disk)) ? 1 : 0;
}

uint32_t vyr_past_end_partition_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_past_end_mask[disk] : 0;
}

uint32_t vyr_overlapping_partition_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_overlap_mask[disk] : 0;
}

int vyr_partition_overlaps(int disk, int part) {
  if (disk < 0 || disk >= disk_count() || part < 0 || part >= static_cast<int>(VYR_MAX_PARTS)) return -1;
  VyrPartRange table[VYR_MAX_PARTS] = {};
  if (vyr_read_partitions(disk, table, VYR_MAX_PARTS) != 0) return -1;
  int mask = 0;
  for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
    if (q != part && vyr_part_ranges_overlap(&table[part], &table[q])) mask |= 1 << q;
  return mask;
}

uint32_t vyr_no_slot_partition_mask(int disk) {
  return disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) ? s_no_slot_mask[disk] : 0;
}

VyrPdp* load_pdp(int disk, int part, uint64_t start) {
  VyrBufferHead* b = bread(disk, start + VYR_TEMP_OFF);
  if (!b) {
    s_load_failure = "it cannot be read";
    return nullptr;
  }
  if (!vyr_pd_has_magic(b->data)) {
    fs_error("temp sec check flag error\n");
    s_load_failure = "it lacks its mark 0x789abcde";
    buf_release(b);
    return nullptr;
  }
  VyrPdp* d = get_pdp(disk, part);
  if (!d) {
    int i = get_empty_driver();
    if (i < 0) {
      s_load_failure = "all 32 partition slots are in use";
      buf_release(b);
      return nullptr;
    }
    d = vyr_slot(i);
  }
  vyr_pd_decode(b->data, d);
  buf_release(b);
  d->start_sector = start;
  d->collision_dirty = 0;
  d->disk_no = static_cast<uint32_t>(disk);
  d->part = static_cast<uint32_t>(part);
  d->ring_prev = d->ring_next = nullptr;
  vyr_put_u32(d->raw, VYR_PD_RUNTIME_180, 0);
  if (d->collision_sec == 0) d->collision_sec = d->temp_off + 4;
  VyrBufferHead* c = bread(disk, start + d->collision_sec);
  if (c) {
    vyr_collision_list_decode(c->data, d->collisions);
    buf_release(c);
  }
  return d;
}

int check_disk_ver(int disk, int* result) {
  VyrBufferHead* t = bread(disk, VYR_PART_TABLE_SECTOR);
  if (!t) {
    fs_print(" check_disk_ver bread fail\n");
    return VYR_ERR_IO;
  }
  VyrBufferHead* v = bread(disk, VYR_VERSION_SECTOR);
  if (!v) {
    fs_print(" check_disk_ver bread fail\n");
    buf_release(t);
    return VYR_ERR_IO;
  }
  if (vyr_version_block_is_valid(v->data)) {
    *result = 1;
  } else {
    char ver[8];
    std::memcpy(ver, v->data, 7);
    ver[7] = 0;
    fs_print(" check_disk_ver no match: ver %s, flg %c %c\n", ver, v->data[510], v->data[511]);
    *result = 3;
  }
  buf_release(v);
  buf_release(t);
  return 0;
}

int vyr_read_partitions(int disk, VyrPartRange* out, int count) {
  int ver = 0;
  int rc = check_disk_ver(disk, &ver);
  if (rc != 0) {
    fs_print(" vyr_read_partitions check_disk_ver fail\n");
    return rc == VYR_ERR_IO ? VYR_ERR_IO : VYR_ERR_FAIL;
  }
  if (ver == 3 && !(disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) && (s_version_as_found & (1u << disk)))) {
    fs_print(" vyr_read_partitions ver no match\n");
    return VYR_ERR_FAIL;
  }
  VyrBufferHead* b = bread(disk, VYR_PART_TABLE_SECTOR);
  if (!b) {
    fs_print(" vyr_read_partitions bread fail\n");
    return VYR_ERR_IO;
  }
  VyrPartRange all[VYR_MAX_PARTS];
  vyr_pt_read_ranges(b->data, all);
  buf_release(b);
  for (int i = 0; i < count && i < static_cast<int>(VYR_MAX_PARTS); ++i) out[i] = all[i];
  return 0;
}

int vyr_write_partitions(int disk, const VyrPartRange* in, int count) {
  // Check every pair first, so that a refused table leaves sector 20 as it was.
  int n = count < static_cast<int>(VYR_MAX_PARTS) ? count : static_cast<int>(VYR_MAX_PARTS);
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j && vyr_part_ranges_overlap(&in[i], &in[j])) {
        fs_warn("vyr_write_partitions, partition range overlaped.\n");
        return VYR_ERR_FAIL;
      }
  VyrBufferHead* b = bread(disk, VYR_PART_TABLE_SECTOR);
  if (!b) return VYR_ERR_IO;
  int ver = 0;
  bool rewrite_version = check_disk_ver(disk, &ver) != 0 || ver != 1;
  if (rewrite_version) vyr_pt_init_header(b->data);
  for (int i = 0; i < static_cast<int>(VYR_MAX_PARTS); ++i) {
    VyrPartitionEntry e{};
    vyr_pt_entry_decode(b->data, i, &e);
    if (i >= n) {
      e.start = 0;
      e.sectors = 0;
    } else {
      e = vyr_pt_make_entry(in[i].start, in[i].sectors);
    }
    vyr_pt_entry_encode(&e, b->data, i);
  }
  b->dirty = 1;
  buf_write(b);
  buf_release(b);
  if (rewrite_version) {
    VyrBufferHead* v = bread(disk, VYR_VERSION_SECTOR);
    if (!v) return VYR_ERR_IO;
    vyr_version_block_init(v->data);
    v->dirty = 1;
    buf_write(v);
    buf_release(v);
  }
  return 0;
}

int get_empty_driver(void) {
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (!vyr_slot_used(vyr_slot(i))) return i;
  fs_error("get_empty_driver failed!!!!!!!!!!!!!\n");
  return -1;
}

int free_driver(int disk, int part) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return -1;
  vyr_free_slot(d);
  return 0;
}

int vyr_get_driver_info(int disk, int part, VyrDriverInfo* info) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d || !info) return VYR_ERR_FAIL;
  std::memset(info, 0, sizeof *info);
  info->driver_type = d->driver_type;
  if (d->driver_type <= 5) {
    info->is_work_driver = (d->driver_type < static_cast<uint32_t>(VYR_WORK_DRIVER_TYPES) && g_work_driver[d->driver_type] == d) ? 1 : 0;
  } else {
    fs_warn("vyr_get_driver_info() DISK Set to ReadOnly!\n");
    info->is_work_driver = 0;
    d->driver_type = 1;
  }
  info->sections = vyr_section_count(d->collision_num);
  info->start_time1 = d->start_time1;
  info->end_time1 = d->end_time1;
  info->start_time2 = d->start_time2;
  info->end_time2 = 0;
  info->capacity_mb =
      static_cast<uint32_t>((static_cast<uint64_t>(d->total_clus) * d->sec_per_clus + d->data_off) / 2048);
  uint32_t free_mb = 0;
  if (d->start_cluster2 == 0 && d->total_clus > d->current_cluster)
    free_mb = static_cast<uint32_t>(static_cast<uint64_t>(d->total_clus - d->current_cluster - 1) *
                                    d->sec_per_clus / 2048);
  info->free_mb = free_mb < 16 ? 0 : free_mb;
  info->error = d->error;
  if (info->is_work_driver) update_current_section(d);
  for (uint32_t i = 0; i < info->sections; ++i) {
    const VyrTimeSection& s = d->sections[i];
    bool usable = i == 0 || (s.start_cluster != 0 && s.start_cluster <= s.end_cluster && s.start_time <= s.end_time);
    if (!usable) continue;
    if (s.start_cluster < d->current_cluster) {
      if (info->start_time2 == 0 || s.start_time < info->start_time2) info->start_time2 = s.start_time;
      if (s.end_time > info->end_time2) info->end_time2 = s.end_time;
    } else {
      if (info->start_time1 == 0 || s.start_time < info->start_time1) info->start_time1 = s.start_time;
      if (s.end_time > info->end_time1) info->end_time1 = s.end_time;
    }
  }
  if (g_retention_limit != 0) {
    PackedDateTime now = 0;
    vyr_local_time(&now);
    PackedDateTime limit = vyr_time_add(now, -g_retention_limit);
    auto clip = [limit](PackedDateTime& t) {
      if (t < limit) t = limit;
    };
    if (d->current_cluster != 0) {
      clip(info->start_time1);
      clip(info->end_time1);
    }
    if (d->start_cluster2 != 0) {
      clip(info->start_time2);
      clip(info->end_time2);
    }
  }
  // Disk position: the ordinal's bit in ide_msk.
  int n = disk_count();
  int bit = 0;
  uint32_t pos = 0;
  for (int ord = 0; ord < n; ++ord) {
    while (bit < 2 * g_ide_info.ide_port && bit < 32 && !(g_ide_info.ide_msk & (1u << bit))) ++bit;
    if (bit >= 2 * g_ide_info.ide_port || bit >= 32) {
      fs_error("vyr_get_driver_info disk number(%d) to index (%d) failed!!!!!\n", ord, bit);
      break;
    }
    if (ord == disk) {
      pos = static_cast<uint32_t>(bit);
      break;
    }
    ++bit;
  }
  info->disk_pos = pos;
  return 0;
}

void set_bad_clus(VyrPdp* d, uint32_t cluster) {
  fs_debug("set bad clus : dev %d, clus %d\n", d->disk_no, cluster);
  uint8_t b = 0;
  if (get_index_item_info(d, cluster, &b) != 0) return;
  b |= 3;
  set_index_item_info(d, cluster, b, 1);
}

void rebuild_work_drivers(void) {
  for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) select_work_driver(type);
  ++g_fs_change;
  fs_debug("g_fs_change: %d\n", g_fs_change);
}

int remove_bad_disks(VyrDiskErrors* out) {
  VyrDiskErrors copy = g_disk_errors;
  if (out) *out = copy;
  std::memset(&g_disk_errors, 0, sizeof g_disk_errors);
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp& d = *vyr_slot(i);
    if (!vyr_slot_used(&d) || d.error == 0 || !d.ring_next) continue;
    fs_warn("remove bad disk %d %d\n", d.disk_no, d.part);
    d.error = VYR_PART_ERROR_FAILED;
    d.ring_prev = d.ring_next = nullptr;
    save_pdp(&d);
  }
  if (copy.failed_mask) rebuild_work_drivers();
  return (copy.read_err_mask || copy.write_err_mask) ? VYR_ERR_DISK_FAILED : 0;
}

int set_admin_ide_mask(uint32_t mask) {
  g_admin_ide_msk = mask;
  fs_print("g_ide_info.ide_num = %d,  g_ide_info.ide_msk = %lu, g_admin_ide_msk = %lu.\r\n", g_ide_info.ide_num,
           static_cast<unsigned long>(g_ide_info.ide_msk), static_cast<unsigned long>(mask));
  return 0;
}

int disk_no_to_index(uint32_t disk_bit, int* ordinal) {
  if (disk_bit >= 32 || !(g_ide_info.ide_msk & (1u << disk_bit))) return -1;
  int n = 0;
  for (uint32_t b = 0; b < disk_bit; ++b)
    if (g_ide_info.ide_msk & (1u << b)) ++n;
  if (ordinal) *ordinal = n;
  return 0;
}

int is_admin_disk(int ordinal) {
  if (g_admin_ide_msk == 0) return 0;
  int seen = 0;
  for (int b = 0; b < 32; ++b) {
    if (!(g_ide_info.ide_msk & (1u << b))) continue;
    if (seen == ordinal) return (g_admin_ide_msk & (1u << b)) ? 0 : -1;
    ++seen;
  }
  return -1;
}

int free_disk_drivers(uint32_t disk_bit) {
  int ord = 0;
  if (disk_no_to_index(disk_bit, &ord) != 0) return -1;
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p) free_driver(ord, p);
  return 0;
}
