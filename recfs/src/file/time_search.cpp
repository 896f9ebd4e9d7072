// Merging the time sections, positioning inside a section and across all of
// them, and the walk over the recordings in start-time order.
#include "recfs/src/file/time_search.h"

#include <algorithm>
#include <vector>

#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/part/drivers.h"

namespace {

const char kSource[] = ".\\Src\\file";
constexpr uint32_t kBackScan = 128;   // clusters scanned back in the forward modes
constexpr uint32_t kAheadScan = 32;   // clusters scanned ahead in the backward modes
constexpr int kMaxPasses = 4096;      // re-searches for a recording of a wanted type
// Recordings of a channel looked at past one dated after the end of a walk,
// for one that starts before that end again (the first had a damaged date).
constexpr uint32_t kLateLookAhead = 8;

// Which clusters a search accepts.
struct Key {
  uint8_t channel = VYR_ANY_CHANNEL;  // exact channel, 255 any
  uint8_t below = 0;                  // non-zero: channel < below instead
  uint8_t stream_type = VYR_STREAM_ANY;
};

bool channel_ok(const Key& k, const VyrDirItem& it) {
  const uint8_t ch = vyr_dir_item_channel(&it);
  if (k.below) return ch < k.below;
  return k.channel == VYR_ANY_CHANNEL || ch == k.channel;
}

bool stream_ok(const Key& k, const VyrDirItem& it) {
  return k.below || k.stream_type == VYR_STREAM_ANY || it.StreamType == k.stream_type;
}

uint8_t scan_channel(const Key& k) { return k.below ? static_cast<uint8_t>(VYR_ANY_CHANNEL) : k.channel; }

// (start, repeat) of the item before (t, h); with `or_equal` an equal
// repeat number counts as before.
bool key_before(const VyrDirItem& it, PackedDateTime t, uint8_t h, bool or_equal) {
  if (it.start_time != t) return it.start_time < t;
  return or_equal ? it.repeat_no <= h : it.repeat_no < h;
}

int goto_driver(FILEHANDLE* r, const Key& key, PackedDateTime t, uint32_t from, uint32_t to, int mode, uint8_t h) {
  VyrPdp* d = r->pdp;
  if (!d || to == 0 || from > to) return FS_NO_EXIST_FILE;
  const bool backward = vyr_search_backward(mode);
  VyrDirItem it;
  int rc;

  // 1. Bisection over from..to by (start time, repeat number).
  uint32_t lo = from, hi = to;
  for (;;) {
    const uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
    if (mid == lo) break;
    if ((rc = get_dir_item_info(d, mid, &it))) return rc;
    if (key_before(it, t, h, true))
      lo = mid;
    else
      hi = mid;
  }
  VyrDirItem hi_item;
  if ((rc = get_dir_item_info(d, hi, &hi_item))) return rc;

  uint32_t out;
  if (!backward) {
    // 2. A recording of the channel still running at t just before c starts the scan.
    const uint32_t c = key_before(hi_item, t, h, true) ? hi : lo;
    const uint32_t low = c - from > kBackScan ? c - kBackScan : from;
    uint32_t reached = c;
    for (uint32_t x = c;; --x) {
      PackedDateTime end = 0;
      if (get_dir_item_info(d, x, &it) || get_dir_item_time1(d, x, &end)) break;
      if (channel_ok(key, it) && stream_ok(key, it) && end > t && !(it.start_time == t && it.repeat_no < h)) {
        if (x != low) reached = x;
        break;
      }
      if (x == low) break;
    }
    PackedDateTime end = 0;
    if ((rc = get_dir_item_info(d, reached, &it))) return rc;
    if ((rc = get_dir_item_time1(d, reached, &end))) return rc;
    const bool take_itself = channel_ok(key, it) && end > t && !(it.start_time == t && it.repeat_no < h);
    out = (take_itself && reached > 0) ? reached - 1 : reached;
    // A recording with more clusters than seconds has clusters that start
    // in its first second, with its repeat number: the bisection then ends
    // on the last of them, not on the first cluster.  Mode 3 scans for first
    // clusters only, so when that recording itself starts at (t, h) the scan
    // must begin before its first cluster, or it is passed over.
    const uint32_t first = it.first_cluster_no;
    if (mode == VYR_SEARCH_FIRST_AFTER && take_itself && first != 0 && first >= from && first < reached) {
      VyrDirItem first_item;
      if (get_dir_item_info(d, first, &first_item) == VYR_OK && !key_before(first_item, t, h, false))
        out = first - 1;
    }
  } else {
    const uint32_t c = key_before(hi_item, t, h, false) ? hi : lo;
    const uint32_t high = to - c > kAheadScan ? c + kAheadScan : to;
    uint32_t reached = c;
    for (uint32_t x = c;; ++x) {
      if (get_dir_item_info(d, x, &it)) break;
      if (channel_ok(key, it) && stream_ok(key, it) && it.start_time <= t) {
        if (x != high) reached = x;
        break;
      }
      if (x == high) break;
    }
    out = (channel_ok(key, hi_item) && key_before(hi_item, t, h, false)) ? reached + 1 : reached;
  }

  // 4. Scan the index area in the search mode; each step moves strictly
  // forward (or back), so the walk ends inside from..to.
  for (uint64_t guard = 0; guard <= static_cast<uint64_t>(to - from) + 1; ++guard) {
    uint32_t found = 0;
    rc = index_find(d, mode, out, backward ? from : to, &found, scan_channel(key));
    if (rc == VYR_ERR_NO_INDEX) return FS_NO_EXIST_FILE;
    if (rc) return rc;
    if (found < from || found > to) return FS_NO_EXIST_FILE;
    if ((rc = get_dir_item_info(d, found, &it))) return rc;
    // Mode 3 passes over starts before (t, h) including the repeat number,
    // so that asking for the recording after one (hint = its repeat + 1)
    // never lands on that recording again.
    const bool scan_on = (key.below && vyr_dir_item_channel(&it) >= key.below) ||
                         (mode == VYR_SEARCH_LAST_BEFORE && t < it.end_time) ||
                         (mode == VYR_SEARCH_FIRST_AFTER && key_before(it, t, h, false));
    if (!scan_on) return vyr_load_clus_item(r, found);
    out = found;
  }
  return FS_NO_EXIST_FILE;
}

// Refreshes the section-2 start and the current section of every work
// driver in the mask.
void refresh_work_drivers(uint32_t driver_mask) {
  for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) {
    VyrPdp* w = g_work_driver[type];
    if (!w || !vyr_driver_in_mask(static_cast<uint32_t>(type), driver_mask)) continue;
    refresh_section2_time(w);
    update_current_section(w);
  }
}

// One pass over the merged list: every record that can still beat the best
// is positioned; returns the best one (null when none).
VyrTimeSection* section_pass(FILEHANDLE* r, const Key& key, VyrTimeSection* head, PackedDateTime t, int mode,
                             uint8_t hint, uint32_t driver_mask, int only_disk) {
  const bool forward = !vyr_search_backward(mode);
  VyrTimeSection* best = nullptr;
  for (VyrTimeSection* s = head; s; s = s->next) {
    if (!s->owner || !vyr_driver_in_mask(s->owner->driver_type, driver_mask)) continue;
    if (only_disk >= 0 && s->owner->disk_no != static_cast<uint32_t>(only_disk)) continue;
    const bool qualifies = forward ? s->end_time > t : s->start_time < t;
    if (!qualifies) {
      s->state = -1;
      continue;
    }
    if (best && (forward ? s->start_time > best->cursor_time : s->end_time < best->cursor_time)) continue;
    r->cur_cluster = s->cursor;
    r->pdp = s->owner;
    const int rc = goto_driver(r, key, t, forward ? s->cursor : s->start_cluster, forward ? s->end_cluster : s->cursor,
                               mode, hint);
    if (rc) {
      s->state = -1;
      continue;
    }
    s->cursor_time = forward ? r->cur_dir_info.start_time : r->cur_dir_info.end_time;
    s->cursor = r->cur_cluster;
    s->state = 1;
    if (!best || (forward ? s->cursor_time < best->cursor_time : s->cursor_time > best->cursor_time)) best = s;
  }
  return best;
}

// Moves a record's cursor to the next first cluster of the channel inside
// its section; false (state -1) when there is none.
bool advance_cursor(VyrTimeSection* s, uint8_t channel) {
  uint32_t next = 0;
  PackedDateTime start = 0;
  if (index_find(s->owner, VYR_SCAN_NEXT_FIRST, s->cursor, s->end_cluster, &next, channel) != VYR_OK ||
      next < s->start_cluster || next > s->end_cluster || get_dir_item_time(s->owner, next, &start) != VYR_OK) {
    s->state = -1;
    return false;
  }
  s->cursor = next;
  s->cursor_time = start;
  return true;
}

// Whether one of the next kLateLookAhead recordings of the channel after the
// section's cursor starts before `end`.
bool starts_before_ahead(const VyrTimeSection* s, uint8_t channel, PackedDateTime end) {
  uint32_t at = s->cursor;
  for (uint32_t k = 0; k < kLateLookAhead; ++k) {
    uint32_t next = 0;
    PackedDateTime start = 0;
    if (index_find(s->owner, VYR_SCAN_NEXT_FIRST, at, s->end_cluster, &next, channel) != VYR_OK || next <= at ||
        next > s->end_cluster || get_dir_item_time(s->owner, next, &start) != VYR_OK)
      return false;
    if (start < end) return true;
    at = next;
  }
  return false;
}

// A walk of the recordings that start before `end`: a section whose cursor
// stands on a recording dated at or after end is done with, unless one of
// the next few recordings of the channel there starts before end again.
// The recording at the cursor then carries a date out of its place (a
// damaged item: month 13, the next day or year) and the walk goes on past
// it, so that it hides none of the recordings after it.  False when the
// section is done with (state -1).
bool pass_late_recordings(VyrTimeSection* s, uint8_t channel, PackedDateTime end) {
  while (s->cursor_time >= end) {
    if (!starts_before_ahead(s, channel, end) || !advance_cursor(s, channel)) {
      s->state = -1;
      return false;
    }
  }
  return true;
}

// The next recording of the walk in start-time order among those that
// start before `end` (see pass_late_recordings).
uint32_t next_file(FILEHANDLE* r, const Key& key, PackedDateTime t, uint8_t h, uint32_t driver_mask,
                   PackedDateTime end) {
  const uint8_t channel = scan_channel(key);
  VyrTimeSection* cand = nullptr;
  for (VyrTimeSection* s = r->cur_section; s; s = s->next) {
    if (s->state == -1 || !s->owner || !vyr_driver_in_mask(s->owner->driver_type, driver_mask)) continue;
    if (s->state == 0) {
      // A section that starts at or after the end holds nothing before it.
      if (s->start_time >= end) {
        s->state = -1;
        continue;
      }
      if (cand && s->start_time > cand->cursor_time) continue;  // cannot come first yet
      r->pdp = s->owner;
      r->cur_cluster = s->cursor;
      if (goto_driver(r, Key{key.channel, key.below, VYR_STREAM_ANY}, t, s->cursor, s->end_cluster,
                      VYR_SEARCH_AT_OR_AFTER, h) != VYR_OK) {
        s->state = -1;
        continue;
      }
      s->cursor = r->cur_cluster;
      s->state = 1;
    }
    if (s->state == 1) {
      s->state = 2;
      VyrDirItem it;
      if (get_dir_item_info(s->owner, s->cursor, &it) != VYR_OK) {
        s->state = -1;
        continue;
      }
      const uint32_t old = s->cursor;
      s->cursor = it.first_cluster_no;
      if (s->cursor < s->start_cluster || h != 0) {
        // The recording began before the section (it is listed there), or a
        // repeat was asked for: take the next start of the channel instead.
        s->cursor = old;
        if (!advance_cursor(s, channel)) continue;
      } else {
        PackedDateTime start = 0;
        if (s->cursor > s->end_cluster || get_dir_item_time(s->owner, s->cursor, &start) != VYR_OK) {
          s->state = -1;
          continue;
        }
        s->cursor_time = start;
      }
    }
    if (s->state == 2 && !pass_late_recordings(s, channel, end)) continue;
    if (s->state == 2 && (!cand || s->cursor_time < cand->cursor_time)) cand = s;
  }
  if (!cand) return 0;
  const uint32_t result = cand->cursor;
  r->pdp = cand->owner;
  r->found_time = cand->cursor_time;
  advance_cursor(cand, channel);
  return result;
}

}  // namespace

int vyr_search_backward(int mode) { return mode == 7 || mode == 8 || mode == 12; }

int vyr_driver_in_mask(uint32_t driver_type, uint32_t driver_mask) {
  return driver_type < 32 && ((driver_mask >> driver_type) & 1u) ? 1 : 0;
}

namespace {

// What the merged orders are built from: every usable section of every
// mounted partition with the fields that decide whether and where it is
// listed.  Sections change only when the mount state does: a start-up or
// rescan (which moves g_fs_change), a repair, a new clock jump, a
// recording written on.  The kept orders stand while g_fs_change has not
// moved and this snapshot equals the one they were sorted for, so no
// changer of the sections has to report itself.
struct SectionInput {
  VyrTimeSection* section;
  VyrPdp* owner;
  PackedDateTime start_time, end_time;
  uint32_t start_cluster, end_cluster;
  bool operator==(const SectionInput&) const = default;
};

struct MergedSections {
  std::vector<SectionInput> inputs;      // the snapshot the orders were built from
  std::vector<uint32_t> forward;         // inputs by ascending start, equal starts in input order
  std::vector<uint32_t> backward;        // inputs by descending end, equal ends in input order
  int32_t fs_change = 0;                 // g_fs_change when they were sorted
  uint64_t builds = 0;
};

MergedSections& merged() {
  static MergedSections m;
  return m;
}

void collect_inputs(std::vector<SectionInput>* out) {
  out->clear();
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp* d = vyr_slot(i);
    if (!vyr_slot_used(d) || d->error == VYR_PART_ERROR_FAILED || !d->sections) continue;
    const uint32_t n = vyr_section_count(d->collision_num);
    for (uint32_t k = 0; k < n; ++k) {
      VyrTimeSection* s = &d->sections[k];
      if (s->start_cluster > s->end_cluster || s->end_time < s->start_time) continue;
      out->push_back({s, d, s->start_time, s->end_time, s->start_cluster, s->end_cluster});
    }
  }
}

// The orders of the current sections, sorted again only when the snapshot
// differs from the one they were sorted for.  A stable sort keeps a later
// section after equal ones, as the searches expect.
const MergedSections& current_orders() {
  MergedSections& m = merged();
  static std::vector<SectionInput> now;
  collect_inputs(&now);
  if (m.builds != 0 && m.fs_change == g_fs_change && now == m.inputs) return m;
  m.fs_change = g_fs_change;
  m.inputs.swap(now);
  const std::vector<SectionInput>& in = m.inputs;
  m.forward.resize(in.size());
  for (uint32_t i = 0; i < in.size(); ++i) m.forward[i] = i;
  m.backward = m.forward;
  std::stable_sort(m.forward.begin(), m.forward.end(),
                   [&in](uint32_t a, uint32_t b) { return in[a].start_time < in[b].start_time; });
  std::stable_sort(m.backward.begin(), m.backward.end(),
                   [&in](uint32_t a, uint32_t b) { return in[a].end_time > in[b].end_time; });
  ++m.builds;
  return m;
}

}  // namespace

// The merged list of every usable section, in the kept order.
VyrTimeSection* merge_time_sections(int forward) {
  const MergedSections& m = current_orders();
  VyrTimeSection* head = nullptr;
  VyrTimeSection** link = &head;
  for (uint32_t i : forward ? m.forward : m.backward) {
    VyrTimeSection* s = m.inputs[i].section;
    s->owner = m.inputs[i].owner;
    s->state = 0;
    s->cursor = forward ? s->start_cluster : s->end_cluster;
    *link = s;
    link = &s->next;
  }
  *link = nullptr;
  return head;
}

uint64_t vyr_time_section_merges() { return merged().builds; }

int file_goto_driver(FILEHANDLE* r, PackedDateTime t, uint32_t from, uint32_t to, int mode, uint8_t hint,
                     uint8_t stream_type) {
  if (!r) return FS_NO_EXIST_FILE;
  return goto_driver(r, Key{r->channel, 0, stream_type}, t, from, to, mode, hint);
}

namespace {

// With only_disk >= 0 the search keeps to that disk's sections.
int goto_work_drivers(FILEHANDLE* r, int only_disk, uint8_t channel, PackedDateTime t,
                      int mode, uint8_t hint, uint8_t type_mask, uint32_t driver_mask, uint8_t stream_type) {
  r->channel = channel;
  refresh_work_drivers(driver_mask);
  const bool forward = !vyr_search_backward(mode);
  VyrTimeSection* head = nullptr;
  if (forward) {
    head = merge_time_sections(1);
    r->cur_section = head;
  }
  const Key key{channel, 0, stream_type};
  VyrPdp* last_pdp = nullptr;
  uint32_t last_cluster = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!forward) head = merge_time_sections(0);
    VyrTimeSection* best = section_pass(r, key, head, t, mode, hint, driver_mask, only_disk);
    if (!best) return FS_NO_EXIST_FILE;
    r->pdp = best->owner;
    const int rc = vyr_load_clus_item(r, best->cursor);
    if (rc) return rc;
    if (r->alarm < 8 && ((type_mask >> r->alarm) & 1u)) return VYR_OK;
    if (mode == VYR_SEARCH_FIRST_AFTER) {
      t = r->cur_dir_info.start_time;
      hint = static_cast<uint8_t>(r->cur_dir_info.repeat_no + 1);
    } else if (mode == VYR_SEARCH_LAST_BEFORE) {
      t = r->cur_dir_info.start_time;
      hint = 0;
    } else {
      return VYR_OK;
    }
    // A search that lands on the same recording again (a repeat number
    // that wrapped) would never end.
    if (r->pdp == last_pdp && r->cur_cluster == last_cluster) return FS_NO_EXIST_FILE;
    last_pdp = r->pdp;
    last_cluster = r->cur_cluster;
  }
  return FS_NO_EXIST_FILE;
}

}  // namespace

int file_goto_work_driver(VyrHandle h, uint8_t channel, PackedDateTime t, int mode, uint8_t hint, uint8_t type_mask,
                          uint32_t driver_mask, uint32_t /*unused*/, uint8_t stream_type) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return goto_work_drivers(r, -1, channel, t, mode, hint, type_mask, driver_mask, stream_type);
}

int file_goto_disk_driver(VyrHandle h, int disk, uint8_t channel, PackedDateTime t, int mode, uint8_t hint,
                          uint8_t type_mask, uint8_t stream_type) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (disk < 0) return FS_NO_EXIST_FILE;
  return goto_work_drivers(r, disk, channel, t, mode, hint, type_mask, 0xFF, stream_type);
}

uint32_t next_file_before(VyrHandle h, uint8_t channel, PackedDateTime t, PackedDateTime end, uint8_t hint,
                          uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return 0;
  r->channel = channel;
  return next_file(r, Key{channel, 0, VYR_STREAM_ANY}, t, hint, driver_mask, end);
}

int mark_sections_below(FILEHANDLE* r, uint8_t channels, PackedDateTime t, uint32_t driver_mask) {
  refresh_work_drivers(driver_mask);
  VyrTimeSection* head = merge_time_sections(1);
  r->cur_section = head;
  const uint32_t saved_cluster = r->cur_cluster;
  VyrPdp* saved_pdp = r->pdp;
  VyrTimeSection* best =
      section_pass(r, Key{VYR_ANY_CHANNEL, channels, VYR_STREAM_ANY}, head, t, VYR_SEARCH_AT_OR_AFTER, 0, driver_mask,
                   -1);
  // The pass only marks the sections: the handle stays where it was.
  r->cur_cluster = saved_cluster;
  r->pdp = saved_pdp;
  return best ? VYR_OK : FS_NO_EXIST_FILE;
}

uint32_t next_file_below(FILEHANDLE* r, uint8_t channels, PackedDateTime t, PackedDateTime end,
                         uint32_t driver_mask) {
  return next_file(r, Key{VYR_ANY_CHANNEL, channels, VYR_STREAM_ANY}, t, 0, driver_mask, end);
}
