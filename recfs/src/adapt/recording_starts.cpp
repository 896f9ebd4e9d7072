// recfs/src/adapt/recording_starts.cpp -- the walk over a partition's
// recording starts, kept per partition slot.
#include "recfs/src/adapt/recording_starts.h"

#include <algorithm>
#include <tuple>

#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/part/mount_fs.h"

namespace {

// What a kept walk was made from: the slot's partition and the fields that
// bound the walk, and the library's start-up count.  A new recording moves
// current_cluster, a start-up or rescan moves g_fs_change.
struct WalkState {
  int32_t fs_change = 0;
  uint32_t disk_no = 0, part = 0, current_cluster = 0, start_cluster2 = 0, end_cluster2 = 0, total_clus = 0,
           rev_clus = 0, index_off = 0, wrap_count = 0;
  bool operator==(const WalkState&) const = default;
};

struct KeptWalk {
  bool made = false;
  WalkState state;
  std::vector<VyrRecordingStart> starts;
};

KeptWalk s_walks[VYR_MAX_SLOTS];
uint64_t s_walks_made = 0;

WalkState state_of(const VyrPdp* d) {
  return {g_fs_change,     d->disk_no,    d->part,     d->current_cluster, d->start_cluster2,
          d->end_cluster2, d->total_clus, d->rev_clus, d->index_off,       d->wrap_count};
}

// The item a bad cluster gets when the writer passes over it (scan mode 1):
// a closed one-cluster recording of itself, its start its end, nothing else.
bool bad_cluster_item(const VyrDirItem& it, uint32_t c) {
  return it.dir_flag == VYR_DIR_FLAG_NEW && it.first_cluster_no == c && it.start_time == it.end_time &&
         it.alarm == 0 && it.item_num == 0 && it.up_cluster_no == 0 && it.down_cluster_no == 0 &&
         it.header_sectors == 0 && it.end_length == 0 && it.StreamType == 0 && it.repeat_no == 0 && it.chn_av == 0;
}

// The clusters from rev_clus to `last` whose index bytes mark them bad.
uint64_t bad_clusters(VyrPdp* d, uint32_t last) {
  uint64_t bad = 0;
  uint8_t b = 0;
  if (get_index_item_info(d, d->rev_clus, &b) == 0 && (b & 3) == VYR_INDEX_FLAG_BAD) ++bad;
  for (uint32_t c = d->rev_clus, found = 0; c < last; c = found) {
    if (index_find(d, VYR_SCAN_NEXT_BAD, c, last, &found, VYR_ANY_CHANNEL) != 0 || found <= c || found > last) break;
    ++bad;
  }
  return bad;
}

// On a partition that never wrapped, every cluster from rev_clus to the
// write position belongs to a recording that starts there, or is bad.
// When the clusters of the recordings the index leads to (`counted`, from
// their first items) and the bad ones fall short of them, the index and
// the directory disagree about where a recording starts: an index byte of
// a recording's first cluster says free or bad while its item says first.
// The directory of those clusters is then read, and every cluster whose
// item names itself the first of its recording (and is no bad cluster's
// item) is taken as the walk takes the starts the index leads to.  On a
// sound partition the counts agree and nothing more is read.
void add_starts_the_index_misses(VyrPdp* d, uint64_t counted, std::vector<VyrRecordingStart>* out) {
  const uint32_t rev = d->rev_clus, last = d->current_cluster;
  if (d->wrap_count != 0 || last == 0 || last < rev || last >= d->total_clus) return;
  const uint64_t written = static_cast<uint64_t>(last) - rev + 1;
  if (counted >= written || counted + bad_clusters(d, last) >= written) return;
  std::vector<uint32_t> known;
  for (const VyrRecordingStart& s : *out) known.push_back(s.cluster);
  std::sort(known.begin(), known.end());
  for (uint32_t c = rev; c <= last; ++c) {
    VyrDirItem item;
    if (get_dir_item_info(d, c, &item) != 0) break;
    if ((item.dir_flag != VYR_DIR_FLAG_NEW && item.dir_flag != VYR_DIR_FLAG_CONTINUE) || item.first_cluster_no != c ||
        std::binary_search(known.begin(), known.end(), c) || bad_cluster_item(item, c))
      continue;
    out->push_back({item.start_time, c, vyr_dir_item_channel(&item), item.repeat_no});
  }
}

// Every first cluster of both sections in cluster order, each with its item.
void walk(VyrPdp* d, std::vector<VyrRecordingStart>* out) {
  out->clear();
  uint64_t counted = 0;  // clusters of the recordings found in the first section
  struct Range {
    uint32_t after, last;
  } ranges[2] = {{0, d->current_cluster}, {0, 0}};
  int n = 1;
  if (d->start_cluster2 > d->current_cluster && d->end_cluster2 >= d->start_cluster2)
    ranges[n++] = {d->start_cluster2 - 1, d->end_cluster2};
  for (int i = 0; i < n; ++i) {
    uint32_t c = ranges[i].after;
    // A scan with limit 0 would take the section bounds itself.  Each step
    // moves strictly forward, so the walk ends inside the data area.
    while (ranges[i].last != 0 && c < ranges[i].last) {
      uint32_t found = 0;
      if (index_find(d, VYR_SCAN_NEXT_FIRST_ANY, c, ranges[i].last, &found, VYR_ANY_CHANNEL) != 0) break;
      if (found <= c || found > d->total_clus) break;
      // A cluster in the reserved area is never a recording's, whatever
      // its index byte says (a name with it would not open by its cluster).
      VyrDirItem item;
      if (found >= d->rev_clus && get_dir_item_info(d, found, &item) == 0 && item.first_cluster_no == found) {
        out->push_back({item.start_time, found, vyr_dir_item_channel(&item), item.repeat_no});
        if (i == 0) counted += static_cast<uint64_t>(item.item_num) + 1;
      }
      c = found;
    }
  }
  add_starts_the_index_misses(d, counted, out);
  std::sort(out->begin(), out->end(), [](const VyrRecordingStart& a, const VyrRecordingStart& b) {
    return std::tie(a.start, a.repeat_no, a.cluster) < std::tie(b.start, b.repeat_no, b.cluster);
  });
}

}  // namespace

const std::vector<VyrRecordingStart>& vyr_recording_starts(VyrPdp* d) {
  static const std::vector<VyrRecordingStart> none;
  int slot = -1;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (vyr_slot(i) == d) slot = i;
  if (slot < 0 || !vyr_slot_used(d)) return none;
  KeptWalk& kept = s_walks[slot];
  const WalkState now = state_of(d);
  if (!kept.made || !(kept.state == now)) {
    walk(d, &kept.starts);
    kept.state = now;
    kept.made = true;
    ++s_walks_made;
  }
  return kept.starts;
}

uint64_t vyr_recording_start_walks() { return s_walks_made; }

std::vector<uint32_t> vyr_day_recordings(VyrPdp* d, PackedDateTime day, uint8_t channel) {
  const std::vector<VyrRecordingStart>& all = vyr_recording_starts(d);
  // The starts are ordered by time, so one date's lie together.
  const auto first =
      std::lower_bound(all.begin(), all.end(), vyr_time_date(day),
                       [](const VyrRecordingStart& s, uint32_t date) { return vyr_time_date(s.start) < date; });
  std::vector<uint32_t> out;
  for (auto it = first; it != all.end() && vyr_time_date(it->start) == vyr_time_date(day); ++it)
    if (channel == VYR_ANY_CHANNEL || it->channel == channel) out.push_back(it->cluster);
  return out;
}
