// recfs/src/dir/dir_area.cpp -- directory and index items through the cache.
#include "recfs/src/dir/dir_area.h"

#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"

uint8_t g_repeat_counter = 0;

namespace {

// Reads the directory sector of c; null with *rc set on failure.
VyrBufferHead* dir_sector(VyrPdp* d, uint32_t c, uint32_t* offset, int* rc) {
  // vyr_dir_cluster_ok accepts c == total_clus as well, so the test is one past the last data
  // cluster.
  if (!vyr_dir_cluster_ok(d, c)) {
    fs_error("GET_DIR_ITEM(%d %d) failed!!!!!!!!!!!!\n", d->disk_no, c);
    *rc = VYR_ERR_RANGE;
    return nullptr;
  }
  VyrSectorPos pos = vyr_dir_item_pos(d, c);
  // bread returns a referenced buffer; every path that gets one must call buf_release on it.
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) {
    *rc = VYR_ERR_IO;
    return nullptr;
  }
  *offset = pos.offset;
  *rc = 0;
  return b;
}

// Finishes a setter: marks dirty, writes back when asked, releases.
int finish(VyrBufferHead* b, int write_through) {
  // The sector is marked dirty before the optional write-back, so when write_through is 0 the
  // change still reaches the disk when the cache flushes it.
  b->dirty = 1;
  int rc = write_through ? buf_write(b) : 0;
  buf_release(b);
  return rc;
}

template <typename Fn>
int modify_item(VyrPdp* d, uint32_t c, int write_through, Fn fn) {
  uint32_t off = 0;
  int rc = 0;
  VyrBufferHead* b = dir_sector(d, c, &off, &rc);
  if (!b) return rc;
  VyrDirItem item;
  vyr_dir_item_decode(b->data + off, &item);
  fn(item);
  vyr_dir_item_encode(&item, b->data + off);
  return finish(b, write_through);
}

}  // namespace

int get_dir_item_info(VyrPdp* d, uint32_t c, VyrDirItem* out) {
  uint32_t off = 0;
  int rc = 0;
  VyrBufferHead* b = dir_sector(d, c, &off, &rc);
  if (!b) return rc;
  // On failure *out is left untouched, because the function returns before decoding.
  vyr_dir_item_decode(b->data + off, out);
  buf_release(b);
  return 0;
}

int get_dir_item_time(VyrPdp* d, uint32_t c, PackedDateTime* out) {
  VyrDirItem item;
  int rc = get_dir_item_info(d, c, &item);
  // *out is written only on success.
  if (rc == 0) *out = item.start_time;
  return rc;
}

int get_dir_item_time1(VyrPdp* d, uint32_t c, PackedDateTime* out) {
  VyrDirItem item;
  const int rc = get_dir_item_info(d, c, &item);
  if (rc) return rc;
  // A down link of 0 or VYR_DOWN_CLUSTER_OPEN means no next cluster, so the end comes from this
  // item itself.
  if (item.down_cluster_no != 0 && item.down_cluster_no != VYR_DOWN_CLUSTER_OPEN)
    return get_dir_item_time(d, item.down_cluster_no, out);
  // A cluster that starts and ends in the same second lasts one second for
  // the searches.  Only the answer says so: the item stays as the disk has
  // it, since a recording's name carries its end as stored.
  *out = item.end_time == item.start_time ? vyr_time_add(item.end_time, 1) : item.end_time;
  return 0;
}

int set_dir_item_info(VyrPdp* d, uint32_t c, const VyrDirItem* src, int write_through) {
  return modify_item(d, c, write_through, [src](VyrDirItem& item) { item = *src; });
}

int set_dir_item_down_clus(VyrPdp* d, uint32_t c, uint32_t next, int write_through) {
  // Written through only when the next item lies in another directory sector.
  int wt = write_through && (next / VYR_DIR_ITEMS_PER_SECTOR != c / VYR_DIR_ITEMS_PER_SECTOR);
  return modify_item(d, c, wt, [next](VyrDirItem& item) { item.down_cluster_no = next; });
}

int set_dir_item_up_clus(VyrPdp* d, uint32_t c, uint32_t value, int write_through) {
  return modify_item(d, c, write_through, [value](VyrDirItem& item) { item.up_cluster_no = value; });
}

int set_dir_item_end_time(VyrPdp* d, uint32_t c, PackedDateTime t, int write_through) {
  return modify_item(d, c, write_through, [t](VyrDirItem& item) { item.end_time = t; });
}

int set_dir_last_item(VyrPdp* d, uint32_t c, uint16_t end_length, PackedDateTime t, int write_through) {
  return modify_item(d, c, write_through, [=](VyrDirItem& item) {
    item.end_time = t;
    item.end_length = end_length;
    item.down_cluster_no = 0;
  });
}

int clear_dir_item_down_clus(VyrPdp* d, uint32_t c, int write_through) {
  return modify_item(d, c, write_through, [](VyrDirItem& item) { item.down_cluster_no = 0; });
}

int set_dir_first_item(VyrPdp* d, uint32_t c, uint16_t end_length, uint16_t item_num, PackedDateTime t,
                       int write_through) {
  return modify_item(d, c, write_through, [=](VyrDirItem& item) {
    item.end_time = t;
    item.end_length = end_length;
    item.item_num = item_num;
  });
}

int get_file_info_of_cluster(VyrPdp* d, uint32_t c, VyrFileInfo* info) {
  VyrDirItem item;
  int rc = get_dir_item_info(d, c, &item);
  if (rc != 0) return rc;
  std::memset(info, 0, sizeof *info);
  info->channel = vyr_dir_item_channel(&item);
  info->alarm = item.alarm;
  info->AV = vyr_dir_item_av(&item);
  info->StreamType = item.StreamType;
  info->repeat_no = item.repeat_no;
  info->start_time = item.start_time;
  info->end_time = item.end_time;
  // The 64-bit product avoids wrapping before the halving. For example, item_num 3, sec_per_clus
  // 64 and end_length 10 give (192 + 10) / 2 = 101.
  info->file_len = static_cast<uint32_t>(
      (static_cast<uint64_t>(item.item_num) * d->sec_per_clus + item.end_length) / 2);
  info->disk_no = d->disk_no;
  info->part = d->part;
  info->first_cluster_no = item.first_cluster_no;
  info->ud_index = item.up_cluster_no;
  return 0;
}

int fill_new_dir_item(VyrDirItem* item, uint8_t channel, uint8_t av, uint8_t alarm, uint8_t stream_type,
                      uint8_t dir_flag, uint32_t up_cluster_no, uint32_t first_cluster_no, uint16_t item_num,
                      uint16_t header_sectors) {
  PackedDateTime now = 0;
  vyr_local_time(&now);
  item->start_time = item->end_time = now;
  item->dir_flag = dir_flag;
  item->alarm = alarm;
  item->chn_av = vyr_make_chn_av(channel, av);
  item->StreamType = stream_type;
  item->header_sectors = header_sectors;
  item->down_cluster_no = VYR_DOWN_CLUSTER_OPEN;
  item->end_length = 0;
  item->item_num = item_num;
  item->up_cluster_no = up_cluster_no;
  item->first_cluster_no = first_cluster_no;
  item->repeat_no = g_repeat_counter;
  // The counter advances only for a recording's first item (item_num 0), and the uint8_t cast
  // wraps it from 255 to 0.
  if (item_num == 0) g_repeat_counter = static_cast<uint8_t>(g_repeat_counter + 1);
  return 0;
}

namespace {

// Clears `sectors` sectors in one operation (results ignored).
void zero_fill(int disk, uint64_t first, uint32_t sectors) {
  // The count is rounded up to a whole number of VYR_XFER_SECTORS, so up to VYR_XFER_SECTORS - 1
  // sectors past the requested area are cleared too.
  const uint64_t whole = (static_cast<uint64_t>(sectors) + VYR_XFER_SECTORS - 1) / VYR_XFER_SECTORS * VYR_XFER_SECTORS;
  disk_clear_sectors(disk, first, whole);
}

}  // namespace

int init_dir_area(int disk, uint64_t first_copy, uint64_t second_copy, uint32_t reserved, uint32_t dir_size) {
  const uint64_t copies[2] = {first_copy, second_copy};
  for (uint64_t base : copies) {
    // A zero base means that copy is not written.
    if (base == 0) continue;
    buf_sync_disk(disk);
    zero_fill(disk, base, dir_size);
    // Steps one directory sector at a time. The inner loop stops at reserved, so a final partial
    // sector marks only its leading items.
    for (uint32_t c = 0; c < reserved; c += VYR_DIR_ITEMS_PER_SECTOR) {
      VyrBufferHead* b = bread(disk, base + c / VYR_DIR_ITEMS_PER_SECTOR);
      if (!b) return VYR_ERR_IO;
      for (uint32_t k = c; k < reserved && k < c + VYR_DIR_ITEMS_PER_SECTOR; ++k)
        b->data[(k % VYR_DIR_ITEMS_PER_SECTOR) * VYR_DIR_ITEM_SIZE + VYR_DI_DIR_FLAG] = VYR_DIR_FLAG_RESERVED;
      b->dirty = 1;
      buf_release(b);
    }
  }
  return 0;
}

int init_index_area(int disk, uint64_t index_sector, uint32_t reserved, uint32_t index_size) {
  if (index_sector == 0) return 0;
  buf_sync_disk(disk);
  zero_fill(disk, index_sector, index_size);
  for (uint32_t c = 0; c < reserved; c += VYR_INDEX_ITEMS_PER_SECTOR) {
    VyrBufferHead* b = bread(disk, index_sector + c / VYR_INDEX_ITEMS_PER_SECTOR);
    if (!b) return VYR_ERR_IO;
    for (uint32_t k = c; k < reserved && k < c + VYR_INDEX_ITEMS_PER_SECTOR; ++k)
      b->data[k % VYR_INDEX_ITEMS_PER_SECTOR] |= VYR_INDEX_FLAG_BAD;
    b->dirty = 1;
    buf_release(b);
  }
  return 0;
}

int get_index_item_info(VyrPdp* d, uint32_t c, uint8_t* out) {
  VyrSectorPos pos = vyr_index_item_pos(d, c);
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) return VYR_ERR_IO;
  *out = b->data[pos.offset];
  buf_release(b);
  return 0;
}

int set_index_item_info(VyrPdp* d, uint32_t c, uint8_t value, int write_through) {
  VyrSectorPos pos = vyr_index_item_pos(d, c);
  VyrBufferHead* b = bread(static_cast<int>(d->disk_no), pos.sector);
  if (!b) return VYR_ERR_IO;
  // When vyr_index_store reports no change, the sector is released clean and nothing is written,
  // even if write_through is set.
  if (!vyr_index_store(&b->data[pos.offset], value)) {
    buf_release(b);
    return 0;
  }
  return finish(b, write_through);
}

// The channel and flag are packed by vyr_index_make; the third argument is ignored.
int make_index_item(uint8_t* out, uint8_t channel, int /*unused*/, uint8_t flag) {
  *out = vyr_index_make(channel, flag);
  return 0;
}
