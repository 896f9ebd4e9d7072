// The panel's rules: the listing filter, node texts and recording names, the
// two paths built from the tree, the menus by level, and the matching and
// table of synchronised play.
#include <gtest/gtest.h>

#include <cstring>

#include "player/panel/record_panel_rules.h"

namespace {

// Builds a packed time of day on the one day every record in these tests shares.
PackedDateTime t(unsigned h, unsigned m, unsigned s) { return vyr_time_make(14, 5, 19, h, m, s); }

// A record that each check passes for partition 0 and folder 003 (channel 2 is listed in folder
// 003), so each case below changes only the field it tests; its length comes from the end time,
// start plus seconds.
VyrFileInfo record(unsigned seconds, uint32_t kb) {
  VyrFileInfo r{};
  r.channel = 2;  // folder 003
  r.AV = 1;
  r.part = 0;
  r.start_time = t(10, 0, 0);
  r.end_time = vyr_time_add(r.start_time, int(seconds));
  r.file_len = kb;
  r.first_cluster_no = 0x40;
  return r;
}

TEST(PanelRules, ListingFilter) {
  struct Case {
    const char* what;
    VyrFileInfo r;
    bool shown;
  };
  // The sizes pin the thresholds: 201 KB at 4 s passes where 200 KB or 3 s fails, and 30 s with
  // 300 KB passes while 31 s needs 4000 KB, so 3999 KB fails there.
  std::vector<Case> cases = {
      {"201 KB, 4 s", record(4, 201), true},
      {"200 KB", record(4, 200), false},
      {"3 s", record(3, 500), false},
      {"31 s, 3999 KB", record(31, 3999), false},
      {"31 s, 4000 KB", record(31, 4000), true},
      {"30 s, 300 KB", record(30, 300), true},
  };
  // Each of these keeps a 60 s, 9000 KB record that would pass and breaks only one field, so that
  // field alone must reject it.
  VyrFileInfo other_part = record(60, 9000);
  other_part.part = 1;
  VyrFileInfo picture = record(60, 9000);
  picture.AV = 0;
  VyrFileInfo backwards = record(60, 9000);
  backwards.end_time = backwards.start_time;
  VyrFileInfo other_channel = record(60, 9000);
  other_channel.channel = 3;
  VyrFileInfo other_disk = record(60, 9000);
  other_disk.disk_no = 1;  // its path would name disk a's recording at that cluster
  cases.push_back({"another partition", other_part, false});
  cases.push_back({"another disk", other_disk, false});
  cases.push_back({"a picture", picture, false});
  cases.push_back({"ends at its start", backwards, false});
  cases.push_back({"another channel", other_channel, false});
  // The two arguments are the partition and the channel folder number being listed.
  for (const Case& c : cases) EXPECT_EQ(panel_accept_record(c.r, 0, 3), c.shown) << c.what;
  EXPECT_FALSE(panel_accept_record(record(60, 9000), 0, 0)) << "folder 000 names no channel";
}

TEST(PanelRules, NodeTextsAndRecordingNames) {
  EXPECT_EQ(panel_disk_text(2), "PhysicalDrive2");
  EXPECT_EQ(panel_partition_text(3), "idea3");
  EXPECT_EQ(panel_day_text(2014, 5, 9), "2014-05-09");
  EXPECT_EQ(panel_channel_text(7), "007");
  VyrFileInfo r = record(0, 9000);
  r.alarm = 4;
  r.end_time = t(10, 29, 59);
  r.first_cluster_no = 6699;
  // Alarm 4 gives the letter H, and cluster 6699 is written in hex as @1a2b; the end time is set
  // here directly because record(0, ...) ends at its start.
  EXPECT_EQ(panel_record_name(r), "10.00.00-10.29.59[H][@1a2b][0].h264");
  const char* letters = "RAMCHR";
  // Index 18 is the letter right after "10.00.00-10.29.59[", the alarm type's letter.
  for (uint8_t type = 0; type < 6; ++type) {
    r.alarm = type;
    EXPECT_EQ(panel_record_name(r)[18], letters[type]) << int(type);
  }
  EXPECT_EQ(panel_images(kPanelDisk).image, 0);
  EXPECT_EQ(panel_images(kPanelDay).selected, 5);
  EXPECT_EQ(panel_images(kPanelRecording).image, 2);
}

TEST(PanelRules, PathsFromTheTree) {
  const std::vector<std::string> texts = {"PhysicalDrive2", "idea0", "2014-05-19", "003",
                                          "10.00.00-10.29.59[R][@1a2b][0].h264"};
  // Texts are joined with '/', and a text that already ends in '/' gets no second one.
  EXPECT_EQ(panel_item_path({"PhysicalDrive2", "idea0", "2014-05-19", "003"}), "PhysicalDrive2/idea0/2014-05-19/003");
  EXPECT_EQ(panel_item_path({"a/", "b"}), "a/b");
  // The relative path drops the disk's text, so the disk alone yields an empty string.
  EXPECT_EQ(panel_relative_path(texts), "idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264");
  EXPECT_EQ(panel_relative_path({"PhysicalDrive2", "idea1", "2014-05-19"}), "idea1/2014-05-19");
  EXPECT_EQ(panel_relative_path({"PhysicalDrive2"}), "");
  EXPECT_EQ(panel_play_path("idea0/x.h264"), "/mnt/idea0/x.h264");
  // A play path built from a 200-character name is cut to kPanelPlayPathMax.
  EXPECT_EQ(panel_play_path(std::string(200, 'a')).size(), kPanelPlayPathMax);

  // A full recording path yields 11 fields: partition, year, month, day, channel, and start and
  // end hour, minute and second; a day path yields the first 4, a disk path none.
  PanelPathFields f = panel_parse_path(panel_item_path(texts));
  EXPECT_EQ(f.fields, 11);
  EXPECT_EQ(f.partition, 0u);
  EXPECT_EQ(f.year, 2014u);
  EXPECT_EQ(f.channel, 3u);
  EXPECT_EQ(f.end_second, 59u);
  EXPECT_EQ(panel_parse_path("idea2/2014-05-19").fields, 4);
  EXPECT_EQ(panel_parse_path("PhysicalDrive0").fields, 0);
  // The folder ends in '/', so a name or pattern can be appended to it.
  EXPECT_EQ(panel_channel_folder(1, 2014, 5, 19, 3), "/mnt/idea1/2014-05-19/003/");
}

TEST(PanelRules, MenusByLevel) {
  auto commands = [](int level) {
    std::vector<int> out;
    for (const PanelMenuItem& i : panel_menu_items(level)) out.push_back(i.command);
    return out;
  };
  // The menus grow with the level; the disk and the list-end row offer nothing, which is why a
  // right click on that row opens no menu.
  EXPECT_TRUE(commands(kPanelDisk).empty());
  EXPECT_EQ(commands(kPanelPartition), std::vector<int>{ID_PANEL_COPY_TO});
  EXPECT_EQ(commands(kPanelDay), (std::vector<int>{ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY}));
  EXPECT_EQ(commands(kPanelChannel), (std::vector<int>{ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY}));
  EXPECT_EQ(commands(kPanelRecording), (std::vector<int>{ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY, ID_PANEL_CUT_TO}));
  EXPECT_TRUE(commands(kPanelListEnd).empty());
  EXPECT_STREQ(panel_menu_items(kPanelRecording)[2].key, "CutTo");
}

// A name matches when its start has the reference's hour and minute and its second is at most 4
// later: 10.00.04 matches 10.00.00 but 10.00.05 does not, and the end time plays no part.
TEST(PanelRules, SyncMatchesWithinFourSecondsOfTheSameMinute) {
  PanelSyncRef ref;
  ASSERT_TRUE(panel_sync_reference("10.00.00-10.29.59[R][@1][0].h264", &ref));
  struct Case {
    const char* name;
    bool match;
  } cases[] = {
      {"10.00.04-10.30.00[R][@2][0].h264", true},
      {"10.00.05-10.30.00[R][@2][0].h264", false},
      {"10.00.00-10.05.00[R][@2][0].h264", true},
      {"10.01.00-10.30.00[R][@2][0].h264", false},
      {"09.59.58-10.30.00[R][@2][0].h264", false},
      {"11.00.02-11.30.00[R][@2][0].h264", false},
      {"garbage.h264", false},
  };
  for (const Case& c : cases) EXPECT_EQ(panel_sync_match(c.name, ref), c.match) << c.name;
  // Across a minute: 09:59:58 and 10:00:01 never match each other.
  ASSERT_TRUE(panel_sync_reference("09.59.58-10.00.30[R][@1][0].h264", &ref));
  EXPECT_FALSE(panel_sync_match("10.00.01-10.30.00[R][@2][0].h264", ref));
  // A name with no seconds in its start time gives no reference.
  EXPECT_FALSE(panel_sync_reference("10.00-10.29.59.h264", &ref));
}

TEST(PanelRules, TheSyncTableFillsFromEntryZero) {
  PanelSyncTable table;
  // Each entry is /mnt/idea<partition>/<day>/<channel folder>/<name>, filled from entry 0 in
  // order.
  EXPECT_TRUE(table.add(0, 2014, 5, 19, 2, "10.00.01-10.30.00[R][@2][0].h264"));
  EXPECT_TRUE(table.add(0, 2014, 5, 19, 4, "10.00.03-10.30.00[R][@4][0].h264"));
  EXPECT_EQ(table.count, 2);
  EXPECT_STREQ(table.entries[0], "/mnt/idea0/2014-05-19/002/10.00.01-10.30.00[R][@2][0].h264");
  EXPECT_STREQ(table.entries[1], "/mnt/idea0/2014-05-19/004/10.00.03-10.30.00[R][@4][0].h264");
  EXPECT_EQ(table.entries[2][0], '\0');
  // Long names are cut to 127 characters; a full table takes no more.
  table.clear();
  // 300-character names still go in but are cut to 127 characters plus the terminator; once the
  // table holds kPanelSyncEntries names, add refuses.
  for (int i = 0; i < kPanelSyncEntries; ++i) EXPECT_TRUE(table.add(0, 2014, 5, 19, 1, std::string(300, 'x')));
  EXPECT_FALSE(table.add(0, 2014, 5, 19, 1, "y"));
  EXPECT_EQ(std::strlen(table.entries[31]), 127u);
}

}  // namespace
