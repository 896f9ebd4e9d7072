// recfs/src/part/time_section.cpp -- building a partition's section table.
#include "recfs/src/part/time_section.h"

#include "recfs/src/dir/dir_area.h"

int32_t g_retention_limit = 0;

int set_retention_limit(int32_t seconds) {
  g_retention_limit = seconds;
  return 0;
}

namespace {

void clear_keep_owner(VyrTimeSection& s) {
  VyrPdp* owner = s.owner;
  s = VyrTimeSection{};
  s.owner = owner;
}

PackedDateTime start_of(VyrPdp* d, uint32_t cluster) {
  PackedDateTime t = 0;
  get_dir_item_time(d, cluster, &t);
  return t;
}

PackedDateTime end_of(VyrPdp* d, uint32_t cluster) {
  PackedDateTime t = 0;
  get_dir_item_time1(d, cluster, &t);
  return t;
}

}  // namespace

int build_time_sections(VyrPdp* d) {
  VyrTimeSection* s = d->sections;
  for (uint32_t i = 0; i < VYR_TIME_SECTION_COUNT; ++i) s[i].owner = d;
  if (d->current_cluster == 0) {
    clear_keep_owner(s[0]);
    clear_keep_owner(s[1]);
    return 0;
  }
  // The mount refuses collision counts above 128; keep the walk inside the
  // table whatever the caller hands in.
  uint32_t n = d->collision_num <= VYR_COLLISION_MAX ? d->collision_num : static_cast<uint32_t>(VYR_COLLISION_MAX);
  const uint32_t kNone = 0xffff;
  uint32_t cur = kNone;
  s[0].start_cluster = d->rev_clus;
  s[0].start_time = d->start_time1;
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = d->collisions[i];
    if (cur == kNone && d->current_cluster <= c) {
      cur = i;
      ++r;
    }
    if (r + 1 >= VYR_TIME_SECTION_COUNT) break;
    s[r].end_cluster = c - 1;
    s[r].end_time = end_of(d, c - 1);
    s[r + 1].start_cluster = c;
    s[r + 1].start_time = start_of(d, c);
    ++r;
  }
  if (cur == kNone) cur = n;
  d->collision_cur = cur;
  VyrTimeSection& last = s[n + 1];
  if (d->start_cluster2 != 0) {
    last.end_cluster = d->end_cluster2;
    last.end_time = d->end_time2;
  } else {
    last.start_cluster = 0;
    last.end_cluster = 0;
  }
  update_current_section(d);
  return 0;
}

void update_current_section(VyrPdp* d) {
  if (d->current_cluster == 0) return;
  // Records k and k + 1 must lie in the table; compared without adding to
  // k, so that a count read from a disk (0xFFFFFFFF) cannot wrap the bound.
  const uint32_t k = d->collision_cur;
  if (k >= VYR_TIME_SECTION_COUNT - 1) return;
  VyrTimeSection* s = d->sections;
  s[k].end_cluster = d->current_cluster;
  s[k].end_time = end_of(d, d->current_cluster);
  if (s[k + 1].end_cluster != 0) {
    s[k + 1].start_cluster = d->current_cluster + 1;
    s[k + 1].start_time = start_of(d, d->current_cluster + 1);
  }
}
