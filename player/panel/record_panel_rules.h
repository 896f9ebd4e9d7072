// The recordings panel's rules as pure functions: the texts of its nodes,
// the listing filter and names of recordings, the two paths built from the
// tree, the menu of each level, the matching of synchronised play and its
// table.
//
// Tree levels (every item's data is its level):
//   0 disk       "PhysicalDrive%d"   (the drive number of the disk)
//   1 partition  "idea%d"            (0..3)
//   2 day        "%04d-%02d-%02d"
//   3 channel    "%03d"              (1..31)
//   4 recording  "hh.mm.ss-hh.mm.ss[T][@cluster][0].h264"
//   5 list end   the last row of a channel whose day holds more recordings
//                than one listing takes ("Panel.MoreOnDisk"): no recording
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/packed_datetime.h"
#include "recfs/src/common/vyr_file_info.h"

enum PanelLevel : int {
  kPanelDisk = 0,
  kPanelPartition = 1,
  kPanelDay = 2,
  kPanelChannel = 3,
  kPanelRecording = 4,
  kPanelListEnd = 5,
};

// Commands of the panel's menu.
enum : int {
  ID_PANEL_COPY_TO = 1025,
  ID_PANEL_SYNC_PLAY = 1026,
  ID_PANEL_CUT_TO = 1027,
};

// Control number of the tree.
constexpr int IDC_PANEL_TREE = 1002;

// Longest recording path handed to a player (characters, NUL not counted).
constexpr size_t kPanelPlayPathMax = 127;

// The disk every path of the panel names ("idea": letter a). Every disk
// node shows this disk's calendar and recordings.
constexpr unsigned kPanelRecorderDisk = 0;

// One listing asks for at most this many records of a channel and day;
// when the disk holds more, the channel's last row says how many more.
constexpr uint32_t kPanelListMax = 12000;

// Node texts.
std::string panel_disk_text(int drive_number);
std::string panel_partition_text(unsigned partition);
std::string panel_day_text(unsigned year, unsigned month, unsigned day);
std::string panel_channel_text(unsigned channel_folder);

// Image and selected image of each level (indexes into the panel's six
// images; the disk node's placeholder child shows 4 / 4; -1: none).
struct PanelImages {
  int image;
  int selected;
};
PanelImages panel_images(int level);

// Whether a listed record is shown under the channel folder `channel_folder`
// (1..31) of partition `partition`: the first disk's (a path with letter a
// names the first disk's recording at that cluster), same partition, ends after it starts,
// a video recording, the folder's channel, more than 200 KB, more than 3
// seconds, and not both longer than 30 seconds and shorter than 4000 KB.
bool panel_accept_record(const VyrFileInfo& record, unsigned partition, unsigned channel_folder);

// The name a recording node shows:
// "%02d.%02d.%02d-%02d.%02d.%02d[%s][@%x][0].h264".
std::string panel_record_name(const VyrFileInfo& record);

// The item path: the texts from the disk node down, joined with "/" (no
// "/" added after a text that ends with one).
std::string panel_item_path(const std::vector<std::string>& texts_from_top);
// The partition-relative path: from the last text (going up from the item)
// that contains "ide", that text and the texts below it, each after a "/"
// ("idea0/2014-05-19/003/10.00.00-..."). Empty when no text contains "ide".
std::string panel_relative_path(const std::vector<std::string>& texts_from_top);

// What a path from the tree names, read from its first "ide" on
// ("idea%d/%04d-%02d-%02d/%03d/hh.mm.ss-hh.mm.ss..."). `fields` is the number
// of leading values that could be read (0..11).
struct PanelPathFields {
  int fields = 0;
  unsigned partition = 0;
  unsigned year = 0, month = 0, day = 0;
  unsigned channel = 0;  // the folder number, 1-based
  unsigned start_hour = 0, start_minute = 0, start_second = 0;
  unsigned end_hour = 0, end_minute = 0, end_second = 0;
};
PanelPathFields panel_parse_path(const std::string& path);

// "/mnt/idea%d/%04d-%02d-%02d/%03d/" and the search pattern of a channel
// folder (folder + "*").
std::string panel_channel_folder(unsigned partition, unsigned year, unsigned month, unsigned day,
                                 unsigned channel_folder);

// The menu of a level: (translation key, command) in order; empty for the
// disk level and anything else outside 1..4.
struct PanelMenuItem {
  const char* key;
  int command;
};
std::vector<PanelMenuItem> panel_menu_items(int level);

// Synchronised play. A recording name matches the reference when its first
// six numbers can be read, its start hour and minute equal the reference's
// and its start second differs by less than 5.
struct PanelSyncRef {
  unsigned hour = 0, minute = 0, second = 0;
};
bool panel_sync_reference(const std::string& name, PanelSyncRef* ref);
bool panel_sync_match(const std::string& name, const PanelSyncRef& ref);

// The table handed to the main window's synchronised play: entries filled
// one after another from entry 0, so that the first file found plays in
// pane 0, whose key frames give every other pane its start time.
constexpr int kPanelSyncEntries = 32;
constexpr int kPanelSyncChannels = 31;
struct PanelSyncTable {
  char entries[kPanelSyncEntries][128] = {};
  int count = 0;
  // Adds "/mnt/idea%d/%04d-%02d-%02d/%03d/%s" cut to 127 characters; false
  // when the table is full.
  bool add(unsigned partition, unsigned year, unsigned month, unsigned day, unsigned channel_folder,
           const std::string& name);
  void clear();
};

// The cut of a path to what a player takes (127 characters).
std::string panel_play_path(const std::string& relative_path);
