// recfs/src/dir/scan.cpp -- the twelve scan modes over the index area.
#include "recfs/src/dir/scan.h"

#include <algorithm>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

// Walks the index area keeping one sector referenced.
class IndexCursor {
 public:
  explicit IndexCursor(VyrPdp* d) : d_(d) {}
  ~IndexCursor() { buf_release(buf_); }
  IndexCursor(const IndexCursor&) = delete;
  IndexCursor& operator=(const IndexCursor&) = delete;

  // The index byte of c; false when its sector cannot be read.
  bool byte(uint32_t c, uint8_t* out) {
    VyrSectorPos pos = vyr_index_item_pos(d_, c);
    if (!buf_ || pos.sector != sector_) {
      buf_release(buf_);
      buf_ = bread(static_cast<int>(d_->disk_no), pos.sector);
      if (!buf_) return false;
      sector_ = pos.sector;
    }
    *out = buf_->data[pos.offset];
    return true;
  }

 private:
  VyrPdp* d_;
  VyrBufferHead* buf_ = nullptr;
  uint64_t sector_ = 0;
};

bool is_backward(int mode) { return mode == 7 || mode == 8 || mode == 11 || mode == 12; }
bool channel_ok(uint8_t b, uint8_t ch) { return ch == VYR_ANY_CHANNEL || (b >> 2) == ch; }

// Mode 1 passes over a bad cluster: it is written as a closed one-cluster
// recording so that readers never follow it.
void rewrite_bad_cluster(VyrPdp* d, uint32_t c) {
  fs_warn("jump over bad cluster, dev = %d, clus = %d\n", d->disk_no, c);
  VyrDirItem item{};
  item.dir_flag = VYR_DIR_FLAG_NEW;
  item.first_cluster_no = c;
  vyr_local_time(&item.start_time);
  item.end_time = item.start_time;
  set_dir_item_info(d, c, &item, 1);
}

// The stream type of c's directory item; false when the item cannot be read.
bool stream_type_of(VyrPdp* d, uint32_t c, uint8_t* out) {
  VyrDirItem item;
  if (get_dir_item_info(d, c, &item) != 0) return false;
  *out = item.StreamType;
  return true;
}

}  // namespace

int same_stream_type(VyrPdp* d, uint32_t a, uint32_t b) {
  VyrDirItem ib, ia;
  // An unreadable item never matches.
  if (get_dir_item_info(d, b, &ib) != 0) return 0;
  if (get_dir_item_info(d, a, &ia) != 0) return 0;
  return ia.StreamType == ib.StreamType ? 1 : 0;
}

int index_find_cluster(VyrPdp* d, int mode, uint32_t s, uint32_t limit, uint32_t* out, uint8_t ch) {
  IndexCursor idx(d);
  uint8_t b0 = 0;
  if (!idx.byte(s, &b0)) return VYR_ERR_IO;
  const uint8_t c0 = static_cast<uint8_t>(b0 >> 2);
  const uint8_t f0 = b0 & 3;

  int64_t low, high;
  if (limit != 0) {
    if (is_backward(mode)) {
      low = limit;
      high = s;
    } else {
      low = s;
      high = limit;
    }
  } else if (s <= d->current_cluster) {
    low = d->rev_clus;
    high = d->current_cluster;
  } else {
    low = static_cast<int64_t>(d->current_cluster) + 1;
    high = d->end_cluster2;
  }
  // Descriptor fields and limits are never trusted to bound a walk beyond
  // the data area.
  const int64_t last = static_cast<int64_t>(d->total_clus) - 1;
  if (high > last) high = last;

  if (mode == 11 && f0 != 0) return VYR_ERR_BOUNDARY;
  if (mode == 12 && f0 == VYR_INDEX_FLAG_NEW && (ch == VYR_ANY_CHANNEL || ch == c0)) return VYR_ERR_BOUNDARY;

  if (mode == 1) {
    for (int64_t c = static_cast<int64_t>(s) + 1; c <= last; ++c) {
      uint8_t b = 0;
      if (!idx.byte(static_cast<uint32_t>(c), &b)) return VYR_ERR_IO;
      if ((b & 3) != VYR_INDEX_FLAG_BAD) {
        *out = static_cast<uint32_t>(c);
        return 0;
      }
      if (c >= d->rev_clus) rewrite_bad_cluster(d, static_cast<uint32_t>(c));
    }
    return VYR_ERR_NOT_FOUND;
  }

  const bool forward_mode = mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 9 || mode == 10;
  if (!forward_mode && !is_backward(mode)) {
    if (static_cast<int64_t>(s) < low || static_cast<int64_t>(s) > high) return VYR_ERR_NOT_FOUND;
    *out = s;
    return 0;
  }

  // Modes 9 and 11 compare stream types: the item of s is read once, and an
  // unreadable item ends the walk like an unreadable index sector does.
  const bool by_stream = mode == 9 || mode == 11;
  uint8_t stream0 = 0;
  if (by_stream && !stream_type_of(d, s, &stream0)) return VYR_ERR_IO;

  const int step = forward_mode ? 1 : -1;
  // A backward walk from beyond the data area begins at its last cluster.
  const int64_t from = forward_mode ? static_cast<int64_t>(s) : std::min<int64_t>(s, last + 1);
  for (int64_t c = from + step; forward_mode ? c <= high : c >= low; c += step) {
    if (c < 0) break;
    const uint32_t cl = static_cast<uint32_t>(c);
    uint8_t b = 0;
    if (!idx.byte(cl, &b)) return VYR_ERR_IO;
    const uint8_t flag = b & 3;
    bool hit = false;
    switch (mode) {
      case 2:
      case 7:
      case 12:
        hit = flag != VYR_INDEX_FLAG_BAD && channel_ok(b, ch);
        break;
      case 3:
      case 8:
        hit = (flag == 1 || flag == 2) && channel_ok(b, ch);
        break;
      case 4:
        hit = channel_ok(b, ch);
        break;
      case 5:
        hit = flag == VYR_INDEX_FLAG_BAD;
        break;
      case 9:
        hit = flag != VYR_INDEX_FLAG_BAD && (b >> 2) == c0;
        break;
      case 10:
        hit = flag == 1 || flag == 2;
        break;
      case 11:
        hit = flag != VYR_INDEX_FLAG_BAD && channel_ok(b, ch);
        break;
      default:
        break;
    }
    if (hit && by_stream) {
      uint8_t stream = 0;
      if (!stream_type_of(d, cl, &stream)) return VYR_ERR_IO;
      hit = stream == stream0;
    }
    if (!hit) continue;
    *out = cl;
    if (mode == 4 && flag == VYR_INDEX_FLAG_NEW) return VYR_ERR_BOUNDARY;
    if (mode == 9 && flag != 0) return VYR_SCAN_FILE_ENDED;
    return 0;
  }
  return VYR_ERR_NOT_FOUND;
}

int index_find(VyrPdp* d, int mode, uint32_t start, uint32_t limit, uint32_t* out, uint8_t channel) {
  if (d->index_off == 0) return VYR_ERR_NO_INDEX;
  int rc = index_find_cluster(d, mode, start, limit, out, channel);
  return rc == VYR_SCAN_FILE_ENDED ? VYR_ERR_NOT_FOUND : rc;
}

int count_file_clusters(VyrPdp* d, uint32_t first, uint32_t* count, uint32_t* last) {
  uint32_t n = 0;
  uint32_t at = first;
  // Each step moves strictly forward inside the data area, so the walk ends.
  for (;;) {
    uint32_t next = 0;
    if (index_find_cluster(d, VYR_SCAN_NEXT_OF_FILE, at, 0, &next, VYR_ANY_CHANNEL) != 0) break;
    ++n;
    at = next;
  }
  *count = n;
  *last = at;  // the first cluster itself when no step found one
  return 0;
}

int get_file_clus_num(VyrPdp* d, uint32_t first, uint32_t* count, uint32_t* /*unused*/, uint32_t* last) {
  if (d->index_off != 0) count_file_clusters(d, first, count, last);
  return 0;
}

void print_bad_clusters(int disk, int part) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return;
  fs_warn("bad clusters:\n");
  IndexCursor idx(d);
  for (uint32_t c = d->rev_clus; c < d->total_clus; ++c) {
    uint8_t b = 0;
    if (!idx.byte(c, &b)) break;
    if ((b & 3) == VYR_INDEX_FLAG_BAD) fs_print("%d ", c);
  }
  fs_print("\n");
}
