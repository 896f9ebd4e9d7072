// recfs/src/part/drivers_dump.cpp -- the driver tables.
#include "recfs/src/part/drivers_dump.h"

#include "recfs/src/part/time_section.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"

namespace {

// The chart of distinct non-zero times in ascending order; the one slot past the last column lets
// time_chart_add shift an element out of the 64 columns before the count is capped, so a 65th time
// drops the latest.
PackedDateTime s_chart[VYR_TIME_CHART_COLUMNS + 1];
int s_chart_n = 0;

const char kRuleBasic[] =
    "----------------------------------------------------------------------------------------------------------\n";
const char kRuleOperation[] =
    "------------------------------------------------------------------------------------------------------------------"
    "-------\n";
const char kRuleChart[] = "----------------------------------------------------------------------------\n";
const char kRuleSections[] = "------------------------------------------------------------------------\n";

// The type is checked against the five work-driver types before it indexes g_work_driver, so a
// partition of any other type is never a work driver.
bool is_work_driver(const VyrPdp* d) {
  return d->driver_type < static_cast<uint32_t>(VYR_WORK_DRIVER_TYPES) && g_work_driver[d->driver_type] == d;
}

// Only a work driver of type 0, 3 or 4 has its times refreshed before it is printed; every other
// partition prints the values it stores.
bool refreshes(const VyrPdp* d) {
  return is_work_driver(d) && (d->driver_type == 0 || d->driver_type == 3 || d->driver_type == 4);
}

// Prints "disk.part -> next disk.part" for the ring; with mark_work a work driver leads with '*'
// instead of '|', and a partition with no ring_next prints "?.?".
void print_ring(const VyrPdp* d, bool mark_work) {
  const char* lead = (mark_work && is_work_driver(d)) ? "*" : "|";
  if (d->ring_next)
    fs_print("%s%u.%u -> %u.%u", lead, d->disk_no, d->part, d->ring_next->disk_no, d->ring_next->part);
  else
    fs_print("%s%u.%u -> ?.?", lead, d->disk_no, d->part);
}

// The year is left out here; print_full_time prints it for the sections table.
void print_time_pos(PackedDateTime t, uint32_t cluster) {
  fs_print("|%02d-%02d %02d:%02d:%02d", vyr_time_month(t), vyr_time_day(t), vyr_time_hour(t), vyr_time_minute(t),
           vyr_time_second(t));
  fs_print("|%8u", cluster);
}

void print_full_time(PackedDateTime t) {
  fs_print("| %02d-%02d-%02d %02d:%02d:%02d ", vyr_time_year(t), vyr_time_month(t), vyr_time_day(t),
           vyr_time_hour(t), vyr_time_minute(t), vyr_time_second(t));
}

}  // namespace

void time_chart_clear(void) { s_chart_n = 0; }

int time_chart_size(void) { return s_chart_n; }

// Insertion into the sorted chart: with {10, 30}, adding 20 stops at i = 1, moves 30 to index 2
// and stores 20, giving three times; adding 30 again returns at the equality check, and a zero
// time is ignored.
void time_chart_add(PackedDateTime t) {
  if (t == 0) return;
  int i = 0;
  while (i < s_chart_n && s_chart[i] < t) ++i;
  if (i < s_chart_n && s_chart[i] == t) return;
  for (int k = s_chart_n; k > i; --k) s_chart[k] = s_chart[k - 1];
  s_chart[i] = t;
  if (s_chart_n < VYR_TIME_CHART_COLUMNS) ++s_chart_n;  // else the latest falls off the end
}

// A linear search; zero gives -1, so a null time marks no chart column.
int time_chart_find(PackedDateTime t) {
  if (t == 0) return -1;
  for (int i = 0; i < s_chart_n; ++i)
    if (s_chart[i] == t) return i;
  return -1;
}

void print_driver_basic_row(const VyrPdp* d) {
  print_ring(d, false);
  fs_print("|%4u", d->driver_type);
  fs_print("|%11u", d->total_clus);
  fs_print("|%10u", d->temp_off);
  fs_print("|%11u", d->index_off);
  fs_print("|%9u", d->dir_off);
  fs_print("|%10u", d->data_off);
  fs_print("|%10u", d->rev_clus);
  fs_print("|%10u", d->sec_per_clus);
  fs_print("|0x%04x", d->status);
  fs_print("|\n");
}

// Refreshing first makes a work driver's section-2 times current, which is why d is not const
// here.
void print_driver_operation_row(VyrPdp* d) {
  if (refreshes(d)) refresh_section2_time(d);
  print_ring(d, true);
  fs_print("|%2u", d->wrap_count);
  fs_print("| %c", d->error ? 'X' : 'O');
  fs_print("|%8u", d->current_cluster);
  // The cluster column beside start1 is rev_clus, and the one beside end1 is current_cluster.
  print_time_pos(d->start_time1, d->rev_clus);
  print_time_pos(d->end_time1, d->current_cluster);
  print_time_pos(d->start_time2, d->start_cluster2);
  print_time_pos(d->end_time2, d->end_cluster2);
  fs_print("|\n");
}

// A work driver's current section is brought up to date before printing; the rows shown are those
// the collision count allows.
void print_driver_time_sections(VyrPdp* d) {
  if (refreshes(d)) update_current_section(d);
  fs_print("%s", kRuleSections);
  const uint32_t n = vyr_section_count(d->collision_num);
  for (uint32_t i = 0; i < n; ++i) {
    const VyrTimeSection& s = d->sections[i];
    fs_print("|  %2d.%2d  |  %7d |  %7d ", d->disk_no, d->part, s.start_cluster, s.end_cluster);
    print_full_time(s.start_time);
    print_full_time(s.end_time);
    fs_print("|");
    // A row whose start_cluster is 0 is taken as unused and never flagged; a used row is flagged
    // when its clusters or its times run backwards.
    if (s.start_cluster != 0 && (s.end_cluster < s.start_cluster || s.start_time > s.end_time)) fs_print("  (error)");
    fs_print("\n");
  }
}

void dump_drivers(void) {
  fs_print("driver basic parameter:\n");
  fs_print("%s", kRuleBasic);
  fs_print("| dev.part |type|total_clus | temp_off | index_off | dir_off | data_off | rev_clus | sec/clus |status|\n");
  fs_print("%s", kRuleBasic);
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (vyr_slot_used(vyr_slot(i))) print_driver_basic_row(vyr_slot(i));
  fs_print("%s", kRuleBasic);

  fs_print("driver operation parameter:\n");
  fs_print("%s", kRuleOperation);
  fs_print("| dev.part | F| S|  curr  |        start1         |         end1          |        start2         |"
           "        end2           |\n");
  fs_print("|          |  |  |        |MM-DD HH:MM:SS|  clus  |MM-DD HH:MM:SS|  clus  |MM-DD HH:MM:SS|  clus  |"
           "MM-DD HH:MM:SS|  clus  |\n");
  fs_print("%s", kRuleOperation);
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (vyr_slot_used(vyr_slot(i))) print_driver_operation_row(vyr_slot(i));
  fs_print("%s", kRuleOperation);

  fs_print("driver time chart:\n");
  fs_print("%s", kRuleChart);
  fs_print("|dev.part | period of time                                                 |\n");
  fs_print("%s", kRuleChart);
  // Every time is added before any column is looked up, because each insertion can move the
  // columns of later times.
  time_chart_clear();
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    const VyrPdp* d = vyr_slot(i);
    if (!vyr_slot_used(d)) continue;
    time_chart_add(d->start_time1);
    time_chart_add(d->end_time1);
    time_chart_add(d->start_time2);
    time_chart_add(d->end_time2);
  }
  // Column c is marked when it lies in [start, end) of either section: with s1 = 2 and e1 = 5,
  // columns 2 to 4 print '_'. An end that is absent from the chart (-1) leaves that range empty.
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    const VyrPdp* d = vyr_slot(i);
    if (!vyr_slot_used(d)) continue;
    const int s1 = time_chart_find(d->start_time1), e1 = time_chart_find(d->end_time1);
    const int s2 = time_chart_find(d->start_time2), e2 = time_chart_find(d->end_time2);
    // One byte past the columns holds the terminating zero.
    char row[VYR_TIME_CHART_COLUMNS + 1];
    for (int c = 0; c < VYR_TIME_CHART_COLUMNS; ++c)
      row[c] = ((c >= s1 && c < e1) || (c >= s2 && c < e2)) ? '_' : ' ';
    row[VYR_TIME_CHART_COLUMNS] = 0;
    fs_print("|  %2d.%2d  |%s|\n", d->disk_no, d->part, row);
  }
  fs_print("%s", kRuleChart);

  fs_print("driver time sections:\n");
  fs_print("|dev part |start_clus| end_clus |    start_time     |   end_time        |\n");
  for (int i = 0; i < VYR_MAX_SLOTS; ++i)
    if (vyr_slot_used(vyr_slot(i))) print_driver_time_sections(vyr_slot(i));
  fs_print("%s", kRuleSections);
}

void dump_work_driver_info(void) {
  VyrWorkDriverUsage u;
  get_work_driver_usage(&u);
  // These fields are space-padded (%2d), unlike the zero-padded times of the driver tables.
  auto print_time = [](PackedDateTime t) {
    fs_print("|%2d-%2d-%2d %2d:%2d:%2d", vyr_time_year(t), vyr_time_month(t), vyr_time_day(t), vyr_time_hour(t),
             vyr_time_minute(t), vyr_time_second(t));
  };
  fs_print("work driver info:\n");
  fs_print("|num|tatol_space | free_space | error_space|    start_time   |    end_time     |\n");
  fs_print("|   |    (MB)    |   (MB)     |   (MB)     |YY-MM-DD HH:MM:SS|YY-MM-DD HH:MM:SS|\n");
  // The first row covers the partitions of types 0 and 4; the second covers the partitions of the
  // other types.
  fs_print("|%3u|%12u|%12u|%12u", u.main_count, u.main_total_mb, u.main_free_mb, u.main_error_mb);
  print_time(u.start_time);
  print_time(u.end_time);
  fs_print("|\n");
  fs_print("no work driver info:\n");
  fs_print("|num|tatol_space | free_space |\n");
  fs_print("|   |    (MB)    |   (MB)     |\n");
  fs_print("|%3u|%12u|%12u|\n", u.other_count, u.other_total_mb, u.other_free_mb);
}
