// recfs/src/part/format.cpp -- laying a fresh file system onto a partition.
#include "recfs/src/part/format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/ud/ud_area.h"

uint32_t log2_floor(uint32_t x) {
  uint32_t r = 0;
  while (x >>= 1) ++r;
  return r;
}

int vyr_format_driver(int disk, int part, uint32_t spc) {
  fs_debug("vyr_format_driver(disk_no = %d, part = %d, sector_per_clus = %d)\n", disk, part, spc);
  ide_wakeup(disk);
  disk_touch(disk);
  if (part < 0 || part > 3 || spc == 0 || (1u << log2_floor(spc)) != spc) {
    fs_debug("vyr_format_driver bad parameter\n");
    return VYR_ERR_FAIL;
  }
  VyrPartRange table[VYR_MAX_PARTS] = {};
  if (vyr_read_partitions(disk, table, VYR_MAX_PARTS) != 0) {
    fs_warn("vyr_format_driver read partition failed\n");
    return VYR_ERR_FAIL;
  }
  const uint64_t S = table[part].sectors;
  const uint64_t start = table[part].start;
  if (S != 0 && vyr_range_past_end(&table[part], vyr_disk_sectors(disk))) {
    fs_warn("partition %d ends past the end of the disk\n", part);
    return VYR_ERR_FAIL;
  }
  // A damaged entry over another partition: its areas would be laid, in
  // memory, over sectors the other partition reads.
  for (int q = 0; q < static_cast<int>(VYR_MAX_PARTS); ++q)
    if (q != part && vyr_part_ranges_overlap(&table[part], &table[q])) {
      fs_warn("partition %d overlaps partition %d: not formatted\n", part, q);
      return VYR_ERR_FAIL;
    }
  VyrFormatLayout L;
  // A partition too small for its own metadata would get a data area that
  // begins past its end.
  if (S == 0 || S / spc > UINT32_MAX || vyr_format_layout(S, spc, &L) != 0 || S <= L.data_off) {
    fs_warn("vyr_format_driver bad size of partition, %d\n", static_cast<int>(static_cast<uint32_t>(S)));
    return VYR_ERR_FAIL;
  }
  if (get_pdp(disk, part)) copy_index(disk, part, 1);

  VyrBufferHead* b = bread(disk, start + VYR_TEMP_OFF);
  if (!b) return VYR_ERR_IO;
  std::memset(b->data, 0, VYR_SECTOR_SIZE);
  fs_debug("total_cluster:%d Sectors\n", L.total_clus);
  fs_debug("dir_size:%d Sectors\n", L.dir_size);
  fs_debug("index_size:%d Sectors\n", L.index_size);
  fs_debug("data_offset:%d Sectors\n", L.data_off);
  VyrPartitionDescriptor pd;
  vyr_pd_format(&pd, &L, start, static_cast<uint32_t>(disk));
  init_ud_area(&pd);
  vyr_pd_encode(&pd, b->data);
  b->dirty = 1;
  buf_write(b);
  buf_release(b);

  VyrBufferHead* c = bread(disk, start + VYR_COLLISION_SEC);
  if (!c) return VYR_ERR_IO;
  std::memset(c->data, 0, VYR_SECTOR_SIZE);
  c->dirty = 1;
  buf_release(c);

  int e = init_dir_area(disk, start + FIRST_DIR_START_SEC, start + L.second_dir, L.rev_clus, L.dir_size);
  if (e != 0) {
    fs_print("Error %d : init_dir_area(disk_no, start_sector + FIRST_DIR_START_SEC, start_sector + second_dir, "
             "rev_clus, dir_size)\n", e);
    return e;
  }
  e = init_index_area(disk, start + L.index_off, L.rev_clus, L.index_size);
  if (e != 0) {
    fs_print("Error %d : init_index_area(disk_no, start_sector + index_offset, rev_clus, index_size)\n", e);
    return e;
  }
  buf_sync_disk(disk);
  return 0;
}

int reinit_disk(int disk) {
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p) free_driver(disk, p);
  VyrPartRange table[VYR_MAX_PARTS] = {};
  // The whole disk from its file-system start (behind an MBR the drive is
  // longer than what the library addresses).
  table[0].sectors = vyr_disk_sectors(disk);
  vyr_write_partitions(disk, table, VYR_MAX_PARTS);
  vyr_format_driver(disk, 0, VYR_DEFAULT_SEC_PER_CLUS);
  // When formatting failed (a disk too small for the file system), the
  // mount finds whatever descriptor the disk still holds, refuses it and
  // leaves it in its slot: free the slot, or that descriptor would become
  // a work driver with counts nothing has checked.
  if (vyr_fs_mount(disk, 0) != 0) {
    fs_warn("disk %d: re-initialised partition not mounted\n", disk);
    free_driver(disk, 0);
  }
  return 0;
}

namespace {

// Every byte 0, or every byte 0xFF (a new disk may come filled with either).
bool holds_nothing(const uint8_t* bytes, size_t n) {
  const uint8_t fill = bytes[0];
  if (fill != 0x00 && fill != 0xFF) return false;
  for (size_t i = 1; i < n; ++i)
    if (bytes[i] != fill) return false;
  return true;
}

// 1 the sector holds nothing, 0 it holds something, -1 it cannot be read.
int sector_holds_nothing(int disk, uint64_t sector) {
  VyrBufferHead* b = bread(disk, sector);
  if (!b) return -1;
  const bool none = holds_nothing(b->data, VYR_SECTOR_SIZE);
  buf_release(b);
  return none ? 1 : 0;
}

// 1 every sector of [first, first + count) holds nothing, 0 one holds
// something, -1 one cannot be read.  Read past the cache, in blocks.
int range_holds_nothing(int disk, uint64_t first, uint64_t count) {
  constexpr uint16_t kBlock = 256;
  std::vector<uint8_t> buf(static_cast<size_t>(kBlock) * VYR_SECTOR_SIZE);
  for (uint64_t off = 0; off < count; off += kBlock) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(kBlock, count - off));
    if (disk_read_sectors(disk, n, first + off, buf.data()) != 0) return -1;
    for (uint16_t k = 0; k < n; ++k)
      if (!holds_nothing(buf.data() + static_cast<size_t>(k) * VYR_SECTOR_SIZE, VYR_SECTOR_SIZE)) return 0;
  }
  return 1;
}

}  // namespace

int vyr_partition_is_blank(int disk, uint64_t start, uint64_t sectors) {
  // Formatting in memory lays the layout of 4096 sectors a cluster
  // (VYR_DEFAULT_SEC_PER_CLUS): its directory copies and its index area
  // would hide whatever they hold, so they are read whole.  Every other
  // layout the recorder may have used marks the reserved clusters' items
  // (from sector 187) and index bytes and records from cluster rev_clus
  // on: whatever the cluster size, a partition that ever held a file system
  // shows it in one of these sectors, and no more than a hundred of them
  // are read, whatever the partition's size.
  std::vector<uint64_t> offsets = {VYR_TEMP_OFF, VYR_COLLISION_SEC, FIRST_DIR_START_SEC};
  for (int shift = 0; shift < 32; ++shift) {
    VyrFormatLayout L;
    if (vyr_format_layout(sectors, 1u << shift, &L) != 0) continue;
    offsets.push_back(L.dir_off + L.rev_clus / VYR_DIR_ITEMS_PER_SECTOR);
    offsets.push_back(L.index_off);
    offsets.push_back(L.index_off + L.rev_clus / VYR_INDEX_ITEMS_PER_SECTOR);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (uint64_t off : offsets) {
    if (off >= sectors) continue;
    const int none = sector_holds_nothing(disk, start + off);
    if (none != 1) return none;
  }
  VyrFormatLayout L;
  if (vyr_format_layout(sectors, VYR_DEFAULT_SEC_PER_CLUS, &L) != 0) return 1;
  const struct {
    uint64_t first, count;
  } areas[] = {{L.dir_off, L.dir_size}, {L.second_dir, L.dir_size}, {L.index_off, L.index_size}};
  for (const auto& a : areas) {
    if (a.first >= sectors) continue;
    const int none = range_holds_nothing(disk, start + a.first, std::min<uint64_t>(a.count, sectors - a.first));
    if (none != 1) return none;
  }
  return 1;
}

int vyr_disk_is_blank(int disk) {
  VyrBufferHead* v = bread(disk, VYR_VERSION_SECTOR);
  if (!v) return -1;
  // The drive probe took the disk for its mark "VYR"; past it, nothing.
  const bool version_blank = holds_nothing(v->data + 3, VYR_SECTOR_SIZE - 3) &&
                             (vyr_sector_has_magic(v->data) || holds_nothing(v->data, VYR_SECTOR_SIZE));
  buf_release(v);
  if (!version_blank) return 0;
  const int table = sector_holds_nothing(disk, VYR_PART_TABLE_SECTOR);
  if (table != 1) return table;
  return vyr_partition_is_blank(disk, 0, vyr_disk_sectors(disk));
}

namespace {

// Copies `sectors` sectors from `from` to `to` in blocks of 16 through the
// transfer buffer.
int copy_blocks(int disk, uint64_t from, uint64_t to, uint64_t sectors) {
  uint8_t* xfer = vyr_xfer_buffer();
  for (uint64_t off = 0; off < sectors; off += VYR_XFER_SECTORS) {
    uint16_t n = static_cast<uint16_t>(sectors - off < VYR_XFER_SECTORS ? sectors - off : VYR_XFER_SECTORS);
    if (disk_read_sectors(disk, n, from + off, xfer) != 0) return VYR_ERR_NOT_FOUND;
    if (disk_write_sectors(disk, n, to + off, xfer) != 0) return VYR_ERR_IO;
  }
  return 0;
}

}  // namespace

int copy_index(int disk, int part, int direction) {
  buf_sync_disk(disk);
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return VYR_ERR_FAIL;
  uint32_t size = (d->index_off != 0 && d->data_off > d->index_off) ? d->data_off - d->index_off : 0;
  // The copy lands in the last data cluster: never more than one cluster.
  if (size > d->sec_per_clus) size = d->sec_per_clus;
  if (d->total_clus == 0) size = 0;
  const uint64_t A = d->start_sector + d->index_off;
  const uint64_t B = d->start_sector + d->data_off +
                     static_cast<uint64_t>(d->total_clus ? d->total_clus - 1 : 0) * d->sec_per_clus;
  fs_debug("copy_index : size=%u,offset1=%llu,offset2=%llu\n", size, static_cast<unsigned long long>(A),
           static_cast<unsigned long long>(B));
  return direction == 1 ? copy_blocks(disk, A, B, size) : copy_blocks(disk, B, A, size);
}

int backup_dir(int disk, int direction) {
  if (disk < 0 || disk >= static_cast<int>(VYR_MAX_DISKS)) return VYR_ERR_FAIL;
  const uint32_t blocks = static_cast<uint32_t>(g_ide_info.capacity[disk] / 4096);
  if (blocks < 5) return VYR_ERR_FAIL;  // no room for the backup
  const uint64_t P = static_cast<uint64_t>(blocks - 5) * 4096;
  fs_debug("backup_dir : size=%u,backup position=%llu\n", blocks, static_cast<unsigned long long>(P));
  buf_sync_disk(disk);
  uint64_t i = 0;
  for (uint32_t b = FIRST_DIR_START_SEC; b < 20000; b += VYR_XFER_SECTORS, ++i) {
    uint64_t backup = P + VYR_XFER_SECTORS * i;
    int rc = direction ? copy_blocks(disk, b, backup, VYR_XFER_SECTORS) : copy_blocks(disk, backup, b, VYR_XFER_SECTORS);
    if (rc != 0) return rc;
  }
  return 0;
}
