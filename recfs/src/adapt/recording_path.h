// recfs/src/adapt/recording_path.h -- recording paths under the "/mnt" mount.
//
// A recording is named
//
//   "/mnt/ide" L P "/" YYYY "-" MM "-" DD "/" CCC "/"
//       hh "." mm "." ss "-" hh "." mm "." ss "[" T "][@" X "][" R "]." E
//
//   L     disk name: "a" to "z" for disks 0-25, "aa" to "af" for disks
//         26-31 (recording_disk_name)
//   P     partition number, decimal
//   date  the day the recording starts
//   CCC   channel + 1, three digits ("000" means any channel)
//   times start and end time of day, two digits a field, as the recording's
//         directory item holds them: a damaged item's hour 24-31 or minute
//         or second 60-63 stands in the name as it is (an end time of
//         0xFFFFFFFF is "31.63.63")
//   T     file-type letter: R 0, A 1, M 2, C 3, H 4
//   X     first cluster, lower-case hexadecimal
//   R     repeat number, decimal
//   E     "h264" for a video recording, "jpg" for a picture file
//
// A partition's calendar of recording days is the pseudo-file
// "WorkDirectory" in the partition folder, e.g. /mnt/idea0/WorkDirectory.
//
// Every numeric field is read with a bounded number of digits and checked
// against its range; a field that does not fit fails the parse instead of
// overflowing or being cut.  Only the mount prefix decides which table a
// path goes to (is_recorder_mount_path); the parsers look at the components
// from the end of the path, so they also accept the partition-relative form
// "idea0/2014-05-19/003/..." that the player builds.
#pragma once

#include <cstdint>
#include <string>

#include "base/packed_datetime.h"

// Range of the fields of a recording path.
constexpr unsigned kRecPathMaxDisk = 31;        // the disk table's 32 disks: "a".."z", "aa".."af"
constexpr unsigned kRecPathMaxPartition = 99;   // one or two digits
constexpr unsigned kRecPathMinYear = 2000;      // the packed date-time spans
constexpr unsigned kRecPathMaxYear = 2063;      // years 2000-2063
constexpr unsigned kRecPathMaxMonth = 15;       // months 1-12, and 0, 13-15 of damaged items
constexpr unsigned kRecPathMaxDay = 31;         // days 1-31, and 0 of damaged items
constexpr unsigned kRecPathMaxHour = 31;        // hours 0-23, and 24-31 of damaged items
constexpr unsigned kRecPathMaxMinute = 63;      // minutes 0-59, and 60-63 of damaged items
constexpr unsigned kRecPathMaxSecond = 63;      // seconds 0-59, and 60-63 of damaged items
constexpr unsigned kRecPathAnyChannel = 255;    // channel folder "000"
constexpr unsigned kRecPathMaxRepeat = 255;     // the repeat number is one byte

// Letter of file type 0-4 ("R", "A", "M", "C", "H"); '?' for any other type.
char vyr_type_letter(unsigned file_type);
// File type of a letter: 'A' 1, 'M' 2, 'C' 3, 'H' 4, any other 0.
unsigned vyr_type_from_letter(char letter);

// The fields of one recording path.  The defaults name nothing: a path
// needs at least a partition folder, a date folder, a channel folder and a
// name with the extension ".h264" or ".jpg".
struct RecordingPath {
  unsigned disk = 0;           // 0-based; the folder names it by recording_disk_name
  unsigned partition = 0;
  unsigned year = kRecPathMinYear;  // full year, 2000-2063
  unsigned month = 1;          // 1-12; 0 and 13-15 only from damaged items
  unsigned day = 1;            // 1-31; 0 only from damaged items
  unsigned channel = 0;        // 0-based; kRecPathAnyChannel = any channel
  // Hours 0-31, minutes and seconds 0-63: the fields of a packed date-time
  // (those past 23 and 59 only from damaged items).
  unsigned start_hour = 0, start_minute = 0, start_second = 0;
  unsigned end_hour = 0, end_minute = 0, end_second = 0;
  bool has_times = false;      // all six times of day were in the name
  unsigned file_type = 0;      // 0-4; a name without a type field gives 0
  uint32_t first_cluster = 0;  // 0: the name carries no cluster (search by time)
  unsigned repeat_no = 0;
  bool video = true;           // "h264" (true) or "jpg" (false)
};

// Start of the recording as a packed date-time (date and start time of day).
PackedDateTime recording_path_start_time(const RecordingPath& p);

// What an adapter path names.
enum RecordingPathKind {
  kRecPathOther = 0,      // neither: opening it fails
  kRecPathRecording = 1,  // the path ends with ".h264" or ".jpg"
  kRecPathCalendar = 2,   // otherwise, the path contains "WorkDirectory"
};
RecordingPathKind recording_path_kind(const char* path);

// The name of disk `disk` (0-based) in a partition folder: "a" to "z" for
// the first 26 disks, then two letters as drive names go on ("aa" is disk
// 26, "af" disk 31).  Empty past kRecPathMaxDisk.  Every producer of
// recording paths (library, tools, player) names disks with it.
std::string recording_disk_name(unsigned disk);

// True when the path belongs to the recorder mount: it begins with
// "/mnt/ide", a disk name (recording_disk_name) and a partition number of
// one or two digits, followed by "/" or the end of the path.  Any other path under
// /mnt (an ordinary Linux mount, "/mnt/ideX", "/mnt/idea0x", "/mntx") is a
// PC path.
bool is_recorder_mount_path(const char* path);

// Reads a partition folder "ide" L P (without the leading "/") that takes
// the whole of [begin, end).  Returns false when it does not match.
bool parse_partition_folder(const char* begin, const char* end, unsigned* disk,
                            unsigned* partition);

// Reads a date folder "YYYY-MM-DD" (one to four digits for the year, one
// or two for month and day) that takes the whole of [begin, end); the date
// must be one a packed date-time can carry: years 2000-2063, months 0-15,
// days 0-31 (a damaged item's month 0 or 13 and day 0 included).
bool parse_date_folder(const char* begin, const char* end, unsigned* year, unsigned* month,
                       unsigned* day);

// Parses a full recording path (or its partition-relative form).  The name
// must end with ".h264" or ".jpg"; times, type, cluster and repeat number
// may be missing and then count as 0.  Returns false, leaving *out
// unspecified, when a required field is missing or a field is out of range.
bool parse_recording_path(const char* path, RecordingPath* out);

// How a recording was reached from its path.
enum RecordingPathMatch {
  kRecPathByCluster = 0,  // at the path's first cluster
  kRecPathByTime = 1,     // among the recordings that start at the path's date and start time (no cluster, or "[@0]")
};

// Whether a path names the recording whose first directory item holds the
// given channel (0-based), start, end and repeat number.  Every field is
// compared as it stands in the item, nothing normalised, so a damaged date
// or time of day (month 13, hour 24, minute 60) compares as it is stored:
//  - the channel folder is the recording's channel, or "000" (any channel);
//  - the times of day in the name are the recording's start and end; a name
//    without an end time compares its start alone, a name without times
//    names 00:00:00;
//  - the repeat number is the recording's; 0, which the player's names and
//    the library's own path form carry for every recording, names any;
//  - the date folder is the recording's start date as it stands (the folder
//    the listing writes, a damaged date included); a recording reached by
//    its cluster is also named under every later calendar day up to its end
//    date (a recording across midnight is listed under the next day too),
//    but only when its start and end are both dates and times of the
//    calendar and the end does not lie before the start: a damaged start or
//    end (an end of 0xFFFFFFFF, month 13, hour 24) is named under its start
//    date alone, and a folder that is no calendar day (month 0 or 13-15,
//    day 0, February 30th) names no day it runs into.
bool recording_path_names(const RecordingPath& p, RecordingPathMatch how, unsigned channel, PackedDateTime start,
                          PackedDateTime end, unsigned repeat_no);

// A day's channel folder followed by a file mask, the pattern of a
// directory search: "/mnt/idea0/2014-05-19/001/*".  The mask is not
// examined.  Fills disk, partition, date and channel; the rest of *out is
// left at its defaults.
bool parse_recording_folder(const char* pattern, RecordingPath* out);

// A calendar pseudo-file path: it contains "WorkDirectory" and its parent
// folder is a partition folder ("/mnt/idea0/WorkDirectory").
bool parse_calendar_path(const char* path, unsigned* disk, unsigned* partition);

// Bracket field: the first "[" of text and the first "]" after it.  On
// success *field_begin / *field_end delimit the characters in between and
// the result points just past the "]"; without either bracket, null.
const char* parse_bracket_field(const char* text, const char** field_begin,
                                const char** field_end);

// Builders.  Each returns an empty string when a field is out of range.
// Name: "hh.mm.ss-hh.mm.ss[T][@X][R].E".
std::string recording_name_build(const RecordingPath& p);
// Folder: "/mnt/ideLP/YYYY-MM-DD/CCC/".
std::string recording_folder_build(const RecordingPath& p);
// Full path: folder + name.
std::string recording_path_build(const RecordingPath& p);
// Calendar pseudo-file of a partition: "/mnt/ideLP/WorkDirectory".
std::string calendar_path_build(unsigned disk, unsigned partition);
