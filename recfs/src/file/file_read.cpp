// Positioning a handle on a cluster, reading along the cluster chain, moves
// by sector, time and seconds, the same play time on another channel, and
// the user data of a file.
#include "recfs/src/file/file_read.h"

#include <algorithm>
#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/ud/ud_ring.h"

namespace {

const char kSource[] = ".\\Src\\file";
// Sectors per uncached transfer: a read of a cluster's sectors is one host
// read (one pread) up to 16 MiB, so a large read costs no more calls than
// the clusters it crosses.
constexpr uint32_t kReadChunk = 32768;

bool is_last_cluster(const VyrDirItem& it) {
  return it.down_cluster_no == 0 || it.down_cluster_no == VYR_DOWN_CLUSTER_OPEN;
}

bool positioned(const FILEHANDLE* r) { return r->cur_cluster != 0 && r->pdp != nullptr; }

// Seconds one cluster of the current item spans (at least 1): a first item
// carries the whole file's times, so its span is shared by its clusters.
int64_t cluster_span(const VyrDirItem& it) {
  int64_t s = vyr_time_diff(it.end_time, it.start_time);
  if (it.dir_flag != VYR_DIR_FLAG_CONT) s /= (it.item_num ? it.item_num : 1);
  return s > 0 ? s : 1;
}

// Reads n data sectors of cluster c from sector offset k, past the cache.
int read_data(FILEHANDLE* r, uint32_t c, uint32_t k, uint32_t n, uint8_t* buf) {
  VyrPdp* d = r->pdp;
  if (c >= d->total_clus || static_cast<uint64_t>(k) + n > d->sec_per_clus) return VYR_ERR_NOT_FOUND;
  uint64_t sector = vyr_cluster_sector(d, c) + k;
  while (n > 0) {
    const uint32_t m = std::min(n, kReadChunk);
    if (disk_read_sectors(static_cast<int>(d->disk_no), static_cast<uint16_t>(m), sector, buf))
      return VYR_ERR_NOT_FOUND;
    sector += m;
    buf += static_cast<size_t>(m) * VYR_SECTOR_SIZE;
    n -= m;
  }
  return VYR_OK;
}

// The cluster after `from` in its recording, `from` being cluster number
// `index` of the recording whose first cluster is `first`: the index area's
// next cluster of the same channel and stream type (scan mode 9), taken
// only when the item of `from` does not end the recording and the item
// found continues it (a continuation item of that first cluster, numbered
// index + 1).  A damaged item thus ends the chain where it stands: the scan
// passes over an item whose stream type is damaged, and the cluster after
// it must not be read in its place, nor a cluster after an item that says
// the recording ends there.
int next_cluster_of_file(FILEHANDLE* r, uint32_t from, uint32_t first, uint32_t index, uint32_t* next) {
  VyrDirItem it;
  int rc = get_dir_item_info(r->pdp, from, &it);
  if (rc) return rc;
  if (is_last_cluster(it)) return VYR_ERR_NOT_FOUND;
  uint32_t found = 0;
  if ((rc = index_find(r->pdp, VYR_SCAN_NEXT_OF_FILE, from, 0, &found, r->channel))) return rc;
  if ((rc = get_dir_item_info(r->pdp, found, &it))) return rc;
  if (it.dir_flag != VYR_DIR_FLAG_CONT || it.first_cluster_no != first ||
      it.item_num != static_cast<uint16_t>(index + 1))
    return VYR_ERR_NOT_FOUND;
  *next = found;
  return VYR_OK;
}

// Moves a reading handle on to the next cluster of its recording and loads
// that cluster's directory item.
int load_next_cluster(FILEHANDLE* r) {
  uint32_t next = 0;
  const int rc = next_cluster_of_file(r, r->cur_cluster, r->first_cluster, r->curr_clus_num, &next);
  return rc ? rc : vyr_load_clus_item(r, next);
}

int moveto_len(FILEHANDLE* r, uint32_t p) {
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const uint32_t spc = r->pdp->sec_per_clus;
  if (spc == 0) return FS_NO_EXIST_FILE;
  uint64_t len = 0;
  if (r->file_flag == VYR_FILE_WRITING) {
    if (r->companion && r->companion != r) moveto_len(r->companion, p);
    len = static_cast<uint64_t>(spc) * r->curr_clus_num + r->end_length;
  } else {
    const int rc = vyr_file_length_sectors(r, &len);
    if (rc) return rc;
  }
  if (p > len) return VYR_ERR_EOF;
  uint32_t steps = 0, offset = 0;
  if (p != 0) {
    steps = (p - 1) / spc;
    offset = p - steps * spc;
  }
  const uint32_t first = r->cur_dir_info.first_cluster_no;
  uint32_t cur = first;
  for (uint32_t s = 0; s < steps; ++s) {
    uint32_t next = 0;
    if (next_cluster_of_file(r, cur, first, s, &next)) {
      r->cur_cluster = cur;  // the chain ended early: stay on the last cluster reached
      return VYR_ERR_EOF;
    }
    cur = next;
  }
  const int rc = vyr_load_clus_item(r, cur);
  if (rc) return rc;
  r->cur_offset = offset;
  return VYR_OK;
}

int move_size(FILEHANDLE* r, int backward, uint32_t n) {
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const uint64_t q = r->cur_dir_info.dir_flag == VYR_DIR_FLAG_CONT
                         ? static_cast<uint64_t>(r->cur_dir_info.item_num) * r->pdp->sec_per_clus + r->cur_offset
                         : r->cur_offset;
  if (backward) return moveto_len(r, n < q ? static_cast<uint32_t>(q - n) : 0);
  const uint64_t target = q + n;
  return moveto_len(r, target > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(target));
}

int file_info2(FILEHANDLE* r, PackedDateTime* start, PackedDateTime* end, uint32_t* kb) {
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  VyrDirItem first;
  const int rc = get_dir_item_info(r->pdp, r->first_cluster, &first);
  if (rc) return rc;
  if (start) *start = first.start_time;
  if (end) *end = first.end_time;
  const uint64_t spc = r->pdp->sec_per_clus;
  const uint64_t sectors = r->file_flag == VYR_FILE_WRITING ? spc * r->total_clus_num + r->end_length
                                                            : first.item_num * spc + first.end_length;
  if (kb) *kb = static_cast<uint32_t>(sectors / 2);
  return VYR_OK;
}

int moveto_time(FILEHANDLE* r, PackedDateTime t) {
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  PackedDateTime start = 0, end = 0;
  uint32_t kb = 0;
  int rc = file_info2(r, &start, &end, &kb);
  if (rc) return rc;
  if (t <= start) return moveto_len(r, 0);
  if (t >= end) return moveto_len(r, static_cast<uint32_t>(std::min<uint64_t>(2ull * kb, UINT32_MAX)));
  const uint32_t first = r->first_cluster;
  uint32_t cur = first;
  rc = vyr_load_clus_item(r, cur);
  if (rc) return rc;
  // Walk the file's clusters up to the one whose successor starts at or after t.
  for (uint32_t guard = 0; guard <= r->pdp->total_clus; ++guard) {
    uint32_t next = 0;
    if (next_cluster_of_file(r, cur, first, guard, &next)) break;
    PackedDateTime ns = 0;
    if (get_dir_item_time(r->pdp, next, &ns)) break;
    if (ns >= t) break;
    cur = next;
  }
  if (cur != r->cur_cluster) {
    rc = vyr_load_clus_item(r, cur);
    if (rc) return rc;
  }
  const int64_t s = cluster_span(r->cur_dir_info);
  int64_t into = vyr_time_diff(t, r->cur_dir_info.start_time);
  if (into < 0) into = 0;
  uint64_t off = static_cast<uint64_t>(r->cur_sectors) * static_cast<uint64_t>(into) / static_cast<uint64_t>(s);
  off &= ~static_cast<uint64_t>(15);
  r->cur_offset = static_cast<uint32_t>(std::min<uint64_t>(off, r->cur_sectors));
  return VYR_OK;
}

// Play time of the handle's position.
PackedDateTime play_time(const FILEHANDLE* r) {
  const int64_t s = cluster_span(r->cur_dir_info);
  const uint64_t div = r->cur_sectors ? r->cur_sectors : 1;
  const int64_t add = static_cast<int64_t>(static_cast<uint64_t>(r->cur_offset) * static_cast<uint64_t>(s) / div);
  return vyr_time_add(r->cur_dir_info.start_time, static_cast<int>(std::min<int64_t>(add, INT32_MAX)));
}

// Places `n` (already on the partition and cluster of the source, with the
// new channel) on the same play time t: the previous cluster of the channel
// when it continues a recording, else the next cluster of the channel.
// *found tells whether a cluster of the channel was found at all.
int place_near(FILEHANDLE* n, PackedDateTime t, bool* found) {
  *found = false;
  uint32_t c = 0;
  if (index_find(n->pdp, VYR_SCAN_PREV_CHANNEL, n->cur_cluster, 0, &c, n->channel) == VYR_OK) {
    if (vyr_load_clus_item(n, c) == VYR_OK && n->cur_dir_info.dir_flag == VYR_DIR_FLAG_CONT &&
        n->cur_dir_info.down_cluster_no != 0) {
      *found = true;
      return moveto_time(n, t);
    }
  }
  if (index_find(n->pdp, VYR_SCAN_NEXT_CHANNEL, n->cur_cluster, 0, &c, n->channel) == VYR_OK) {
    *found = true;
    const int rc = vyr_load_clus_item(n, c);
    if (rc) return rc;
    return moveto_time(n, t);
  }
  return FS_NO_EXIST_FILE;
}

}  // namespace

int vyr_load_clus_item(FILEHANDLE* r, uint32_t c) {
  if (!r || !r->pdp) return FS_NO_EXIST_FILE;
  VyrDirItem it;
  const int rc = get_dir_item_info(r->pdp, c, &it);
  if (rc) return rc;
  r->cur_offset = 0;
  r->cur_cluster = c;
  r->cur_dir_info = it;
  r->channel = vyr_dir_item_channel(&it);
  r->AV = vyr_dir_item_av(&it);
  r->alarm = it.alarm;
  r->StreamType = it.StreamType;
  if (r->file_flag == VYR_FILE_WRITING && it.down_cluster_no != 0)
    r->cur_dir_info.end_length = static_cast<uint16_t>(r->end_length);
  const uint32_t spc = r->pdp->sec_per_clus;
  const uint16_t el = r->cur_dir_info.end_length;
  // A damaged end_length never makes a read leave its cluster.
  r->cur_sectors = (is_last_cluster(r->cur_dir_info) && el != 0) ? std::min<uint32_t>(el, spc) : spc;
  r->up_cluster = it.up_cluster_no;
  r->first_cluster = it.first_cluster_no;
  r->curr_clus_num = (c == it.first_cluster_no) ? 0 : it.item_num;
  return VYR_OK;
}

int load_clus_item(VyrHandle h, uint32_t c) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return vyr_load_clus_item(r, c);
}

int vyr_file_length_sectors(FILEHANDLE* r, uint64_t* sectors) {
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const uint64_t spc = r->pdp->sec_per_clus;
  if (r->file_flag == VYR_FILE_WRITING) {
    *sectors = spc * r->total_clus_num + r->end_length;
    return VYR_OK;
  }
  VyrDirItem first;
  const int rc = get_dir_item_info(r->pdp, r->cur_dir_info.first_cluster_no, &first);
  if (rc) return rc;
  *sectors = first.item_num * spc + first.end_length;
  return VYR_OK;
}

int vyr_get_sec_per_clus(VyrHandle h, uint32_t* spc) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (spc) *spc = r->pdp ? r->pdp->sec_per_clus : 0;
  return VYR_OK;
}

int vyr_get_file_info(VyrHandle h, uint8_t* channel, uint8_t* file_type, uint8_t* unused, uint8_t* av) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  if (channel) *channel = r->channel;
  if (file_type) *file_type = r->alarm;
  if (unused) *unused = 0;
  if (av) *av = r->AV;
  return VYR_OK;
}

int vyr_get_file_info2(VyrHandle h, PackedDateTime* start, PackedDateTime* end, uint32_t* kb) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return file_info2(r, start, end, kb);
}

int vyr_file_tell_sector(VyrHandle h, uint32_t* sector) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (sector) *sector = vyr_record_sector(r);
  return VYR_OK;
}

uint32_t vyr_record_sector(const FILEHANDLE* r) {
  uint64_t pos = 0;
  if (positioned(r)) pos = static_cast<uint64_t>(r->pdp->sec_per_clus) * r->curr_clus_num + r->cur_offset;
  return static_cast<uint32_t>(std::min<uint64_t>(pos, UINT32_MAX));
}

int vyr_get_file_pos(VyrHandle h, PackedDateTime* start, uint32_t* span_ms, uint32_t* offset) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const VyrDirItem& it = r->cur_dir_info;
  PackedDateTime end = it.end_time;
  if (r->cur_cluster == r->first_cluster && !is_last_cluster(it)) {
    PackedDateTime next_start = 0;
    if (get_dir_item_time(r->pdp, it.down_cluster_no, &next_start) == VYR_OK) end = next_start;
  }
  const int64_t ms = 1000ll * vyr_time_diff(end, it.start_time);
  if (start) *start = it.start_time;
  if (span_ms) *span_ms = static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX));
  if (offset) *offset = r->cur_offset;
  return VYR_OK;
}

int vyr_file_moveto_len(VyrHandle h, uint32_t sector) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return moveto_len(r, sector);
}

int vyr_record_moveto_len(FILEHANDLE* r, uint32_t sector) { return moveto_len(r, sector); }

int vyr_file_move_size(VyrHandle h, int backward, uint32_t sectors) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return move_size(r, backward, sectors);
}

int vyr_file_read(VyrHandle h, void* buffer, uint32_t n) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return vyr_record_read(r, buffer, n);
}

int vyr_record_read(FILEHANDLE* r, void* buffer, uint32_t n) { return vyr_record_read_part(r, buffer, n, nullptr); }

int vyr_record_read_part(FILEHANDLE* r, void* buffer, uint32_t n, uint32_t* got) {
  uint32_t read = 0;
  if (!got) got = &read;
  *got = 0;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  uint8_t* buf = static_cast<uint8_t*>(buffer);
  // Each pass either finishes or moves to the next cluster of the file; the
  // scan only moves forward, so the chain is bounded by the partition.
  for (uint32_t guard = 0; guard <= r->pdp->total_clus; ++guard) {
    if (static_cast<uint64_t>(r->cur_offset) + n <= r->cur_sectors) {
      if (n == 0) return VYR_OK;
      if (read_data(r, r->cur_cluster, r->cur_offset, n, buf)) return VYR_ERR_NOT_FOUND;
      r->cur_offset += n;
      *got += n;
      return VYR_OK;
    }
    const uint32_t k = r->cur_offset < r->cur_sectors ? r->cur_sectors - r->cur_offset : 0;
    if (k > 0) {
      if (read_data(r, r->cur_cluster, r->cur_offset, k, buf)) return VYR_ERR_NOT_FOUND;
      *got += k;
      if (is_last_cluster(r->cur_dir_info)) {
        // The file ends here: the rest of the request reads as 0xFF (not
        // counted in *got).
        r->cur_offset += k;
        memset(buf + static_cast<size_t>(k) * VYR_SECTOR_SIZE, 0xFF, static_cast<size_t>(n - k) * VYR_SECTOR_SIZE);
        return VYR_OK;
      }
    }
    buf += static_cast<size_t>(k) * VYR_SECTOR_SIZE;
    n -= k;
    if (const int rc = load_next_cluster(r)) return rc;
    if (r->cur_sectors == 0) return VYR_OK;
  }
  return VYR_ERR_NOT_FOUND;
}

int vyr_file_extent(VyrHandle h, uint32_t max, int* disk, uint64_t* sector, uint32_t* count) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  if (max == 0) return VYR_ERR_EOF;
  if (r->cur_offset >= r->cur_sectors) {
    if (is_last_cluster(r->cur_dir_info)) return VYR_ERR_EOF;
    if (const int rc = load_next_cluster(r)) return rc;
    if (r->cur_sectors == 0) return VYR_ERR_EOF;
  }
  const VyrPdp* d = r->pdp;
  if (r->cur_cluster >= d->total_clus || r->cur_sectors > d->sec_per_clus) return VYR_ERR_NOT_FOUND;
  *disk = static_cast<int>(d->disk_no);
  *sector = vyr_cluster_sector(d, r->cur_cluster) + r->cur_offset;
  *count = std::min(max, r->cur_sectors - r->cur_offset);
  return VYR_OK;
}

int vyr_file_skip(VyrHandle h, uint32_t n) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  if (r->cur_offset > r->cur_sectors || n > r->cur_sectors - r->cur_offset) return VYR_ERR_EOF;
  r->cur_offset += n;
  return VYR_OK;
}

int vyr_file_moveto_time(VyrHandle h, PackedDateTime t) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return moveto_time(r, t);
}

int vyr_file_move_second(VyrHandle h, int backward, uint32_t seconds) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!positioned(r)) return VYR_OK;
  const uint64_t sectors =
      static_cast<uint64_t>(r->pdp->sec_per_clus) * seconds / static_cast<uint64_t>(cluster_span(r->cur_dir_info));
  move_size(r, backward, static_cast<uint32_t>(std::min<uint64_t>(sectors, UINT32_MAX)));
  return VYR_OK;
}

int fs_file_open_near(VyrHandle h, uint8_t channel, VyrHandle* out) {
  if (out) *out = VYR_NO_HANDLE;
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (channel == r->channel) {
    fs_warn("already at this channel");
    return VYR_OK;
  }
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const PackedDateTime t = play_time(r);
  const VyrHandle nh = alloc_file_handle(VYR_FILE_READING, 0);
  FILEHANDLE* n = vyr_handle_record(nh);
  if (!n) return VYR_ERR_FAIL;
  const uint32_t generation = n->generation;
  // The copy is a reading handle of its own: it shares no companion and no
  // byte buffer with the source (its own buffer, none, is not copied).
  static_cast<VyrFileState&>(*n) = *r;
  n->generation = generation;
  n->file_flag = VYR_FILE_READING;
  n->companion = nullptr;
  n->buf_pos = 0xFFFFFFFFu;
  n->buf_len = 0;
  n->buf_dirty = 0;
  n->channel = channel;
  bool found = false;
  const int rc = place_near(n, t, &found);
  if (!found) {
    vyr_free_file_record(n);
    return rc;
  }
  if (out) *out = nh;
  return rc;
}

int vyr_file_sync(VyrHandle h, uint8_t channel, VyrHandle second) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (channel == r->channel) return VYR_OK;
  FILEHANDLE* s = check_file_handle(second, kSource, __LINE__);
  if (!s) return VYR_ERR_HANDLE;
  if (!positioned(r)) return FS_NO_EXIST_FILE;
  const PackedDateTime t = play_time(r);
  const VyrFileState saved = *s;
  s->pdp = r->pdp;
  s->cur_cluster = r->cur_cluster;
  s->channel = channel;
  bool found = false;
  const int rc = place_near(s, t, &found);
  if (!found) static_cast<VyrFileState&>(*s) = saved;  // nothing found: the second handle stays as it was
  return rc;
}

int _set_file_ud(FILEHANDLE* r, const uint8_t data[VYR_USER_DATA_SIZE]) {
  if (!r || r->file_flag != VYR_FILE_WRITING) return VYR_OK;
  memcpy(r->user_data, data, VYR_USER_DATA_SIZE);
  if (r->first_cluster != 0 && r->pdp) {
    uint32_t index = 0;
    const int rc = ud_add_item(r->pdp, r->first_cluster, data, &index);
    if (rc == VYR_OK && r->ud_linked == 0) set_dir_item_up_clus(r->pdp, r->first_cluster, index, 1);
    r->ud_pending = 0;
    r->ud_linked = 1;
    return rc;
  }
  print_card_no(data);
  r->ud_pending = 1;
  r->ud_linked = 0;
  return VYR_OK;
}

int fs_set_user_data(VyrHandle h, const uint8_t data[VYR_USER_DATA_SIZE]) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (r->companion && r->companion != r) _set_file_ud(r->companion, data);
  return _set_file_ud(r, data);
}

int fs_get_user_data(VyrHandle h, uint8_t out[VYR_USER_DATA_SIZE]) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!r->pdp || r->first_cluster == 0) return VYR_ERR_NO_UD;
  VyrDirItem first;
  const int rc = get_dir_item_info(r->pdp, r->first_cluster, &first);
  if (rc) return rc;
  if (first.up_cluster_no == 0) return VYR_ERR_NO_UD;
  return ud_get_item(r->pdp, first.up_cluster_no, r->first_cluster, out);
}
