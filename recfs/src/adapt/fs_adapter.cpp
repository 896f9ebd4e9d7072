// recfs/src/adapt/fs_adapter.cpp -- the recorder mount's file operations.
#include "recfs/src/adapt/fs_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recfs/src/adapt/month_calendar.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/adapt/stream_math.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/file/time_search.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

const char kSource[] = ".\\Src\\adapt";

// open_kind of a record.
enum : uint8_t { kKindRecording = 0, kKindCalendar = 5, kKindCalendarRead = 6 };

constexpr uint32_t kNoBuffer = 0xFFFFFFFFu;  // buf_pos: nothing buffered
constexpr uint32_t kVideoBuffer = 32768;
constexpr uint32_t kPictureBuffer = 4096;

// A directory search, by record: the first clusters of the day's
// recordings, taken when the search starts from the partition's recording
// starts (recording_starts.h: every recording under the date its own item
// carries, wherever it lies, so that a damaged date hides no other), and
// handed out in start order by fs_findnext.  Opens and reads between two
// fs_findnext calls leave the search alone.
struct DaySearch {
  VyrHandle handle = VYR_NO_HANDLE;  // the search this belongs to
  VyrPdp* pdp = nullptr;             // the searched folder's partition: a listing keeps to it
  std::vector<uint32_t> clusters;    // first clusters of the day's recordings on pdp, in start order
  size_t next = 0;                   // the next one to hand out
};
DaySearch s_searches[VYR_FILE_HANDLES];

// The search a handle started, or null (a stream's handle, a stale one).
DaySearch* day_search(VyrHandle h, const FILEHANDLE* r) {
  const int i = vyr_record_index(r);
  if (i < 0 || s_searches[i].handle != h) return nullptr;
  return &s_searches[i];
}

void end_day_search(DaySearch* s) {
  s->handle = VYR_NO_HANDLE;
  s->pdp = nullptr;
  std::vector<uint32_t>().swap(s->clusters);
  s->next = 0;
}

void* to_stream(VyrHandle h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }
VyrHandle to_handle(const void* stream) { return static_cast<VyrHandle>(reinterpret_cast<uintptr_t>(stream)); }

bool failed(const VyrPdp* d) { return d && d->error == VYR_PART_ERROR_FAILED; }

bool is_calendar(const FILEHANDLE* r) {
  return r->open_kind == kKindCalendar || r->open_kind == kKindCalendarRead;
}

// The library's lock hook around an operation that touches a disk, when an
// embedding program has installed both hooks.
class DiskLock {
 public:
  explicit DiskLock(const VyrPdp* d) {
    const VyrHooks* hooks = vyr_get_hooks();
    if (d && hooks->lock && hooks->unlock) {
      unlock_ = hooks->unlock;
      hooks->lock(static_cast<int>(d->disk_no));
    }
  }
  ~DiskLock() {
    if (unlock_) unlock_();
  }
  DiskLock(const DiskLock&) = delete;
  DiskLock& operator=(const DiskLock&) = delete;

 private:
  VyrUnlockHook unlock_ = nullptr;
};

// A valid stream record, or null; a record on a failed partition is refused
// with "Disk error!".
FILEHANDLE* usable_record(VyrHandle h, int line) {
  FILEHANDLE* r = check_file_handle(h, kSource, line);
  if (!r) return nullptr;
  if (failed(r->pdp)) {
    fs_print("Disk error!\n");
    return nullptr;
  }
  return r;
}

// Takes a free record for the adapter.
VyrHandle get_free_handle() {
  VyrHandle h = vyr_take_file_record();
  if (h == VYR_NO_HANDLE) fs_print("none available handle\n");
  return h;
}

// Whether the buffer holds byte `pos` of a recording being read.
bool in_buffer(const FILEHANDLE* r, uint32_t pos) {
  return r->buf_pos != kNoBuffer && pos >= r->buf_pos &&
         static_cast<uint64_t>(pos) < static_cast<uint64_t>(r->buf_pos) + r->buf_len;
}

void drop_buffer(FILEHANDLE* r) {
  r->buf_pos = kNoBuffer;
  r->buf_len = 0;
}

// Moves the library position of a checked record to sector `sector` of the
// data area.  A move the chain cannot make (it ends before the sector)
// leaves the library's record on the last cluster it reached with the old
// offsets; the record goes back to the start of the recording then, so
// that its sector position never names bytes of another cluster.
bool move_library(FILEHANDLE* r, uint32_t sector) {
  if (vyr_record_moveto_len(r, sector) == VYR_OK) return true;
  vyr_record_moveto_len(r, 0);
  return false;
}

// Moves the library position of a checked record to the sector that holds
// byte `pos` of the data area, unless it is there already.
bool move_to(FILEHANDLE* r, uint32_t pos) {
  if (static_cast<uint64_t>(vyr_record_sector(r)) * VYR_SECTOR_SIZE == pos) return true;
  return move_library(r, pos / VYR_SECTOR_SIZE);
}

// Reads `sectors` sectors of the recording from byte `pos` (a sector
// boundary) into dst; the number of those that hold the recording's data.
// Fewer than asked when the chain ends inside them, or a sector cannot be
// read: what the library fills in after its chain has ended (0xFF bytes)
// is no data of the disk's and is never counted.
uint32_t read_sectors(FILEHANDLE* r, uint32_t pos, uint8_t* dst, uint32_t sectors) {
  if (!move_to(r, pos)) return 0;
  uint32_t got = 0;
  vyr_record_read_part(r, dst, sectors, &got);
  return got;
}

// Loads `bytes` (whole sectors, at most the buffer's size) into the buffer
// from byte `start` (a sector boundary): the buffer holds what the read
// delivered of the recording's data, false when that is nothing.
bool fill_buffer(FILEHANDLE* r, uint32_t start, uint32_t bytes) {
  drop_buffer(r);
  const uint32_t got = read_sectors(r, start, r->buffer.data(), bytes / VYR_SECTOR_SIZE);
  if (got == 0) return false;
  r->buf_pos = start;
  r->buf_len = got * VYR_SECTOR_SIZE;
  return true;
}

// Reads n bytes of the stream from r->pos into dst (n no more than what is
// left before file_size).  What the buffer holds is copied from it; a run of
// whole sectors of more than half a buffer from a sector boundary is read
// straight into dst; anything else (the partial sectors at either end of a
// request, short requests) goes through a buffer load.  A load normally
// fills the whole buffer, for the short reads that will follow; after a
// straight read it takes only the sectors the request still needs, since
// the next request will most likely read straight again.  The buffer keeps
// whatever it was loaded with, so a read after a straight one finds it as
// the positions say.  A read that fails part-way delivers the bytes it had
// before the failing load (a short count, the position just after them), so
// nothing read soundly is lost; the next read starts at the failing sectors
// and answers 0 there, which callers tell from the end by the position.
uint32_t read_stream(FILEHANDLE* r, uint8_t* dst, uint32_t n) {
  const uint32_t start = r->pos;
  bool straight = false;
  uint32_t done = 0;
  const auto failed = [&] {
    r->pos = start + done;
    return done;
  };
  while (done < n) {
    const uint32_t pos = start + done, want = n - done;
    if (in_buffer(r, pos)) {
      const uint32_t held = r->buf_pos + r->buf_len - pos;
      const uint32_t k = want < held ? want : held;
      std::memcpy(dst + done, r->buffer.data() + (pos - r->buf_pos), k);
      done += k;
      continue;
    }
    const uint32_t whole = want / VYR_SECTOR_SIZE * VYR_SECTOR_SIZE;
    if (pos % VYR_SECTOR_SIZE == 0 && whole > r->buffer.size() / 2) {
      const uint32_t got = read_sectors(r, pos, dst + done, whole / VYR_SECTOR_SIZE) * VYR_SECTOR_SIZE;
      done += got;
      if (got < whole) return failed();
      straight = true;
      continue;
    }
    const uint32_t first = pos / VYR_SECTOR_SIZE * VYR_SECTOR_SIZE;
    uint32_t bytes = r->buffer.size();
    if (straight) {
      const uint64_t needed = (static_cast<uint64_t>(pos) + want - first + VYR_SECTOR_SIZE - 1) / VYR_SECTOR_SIZE *
                              VYR_SECTOR_SIZE;
      if (needed < bytes) bytes = static_cast<uint32_t>(needed);
    }
    if (!fill_buffer(r, first, bytes)) return failed();
  }
  r->pos = start + n;
  return n;
}

// The recording's length in KB as the library knows it now.
bool current_kb(VyrHandle h, uint32_t* kb) {
  PackedDateTime start = 0, end = 0;
  return vyr_get_file_info2(h, &start, &end, kb) == VYR_OK;
}

// The same in bytes.
bool current_length(VyrHandle h, uint32_t* bytes) {
  uint32_t kb = 0;
  if (!current_kb(h, &kb)) return false;
  *bytes = recording_stream_bounds(kb, 0).file_size;
  return true;
}

// pos and file_size follow the library's sector position after a write;
// the buffer starts there again, empty.
void follow_write_position(VyrHandle h, FILEHANDLE* r) {
  uint32_t sector = 0;
  vyr_file_tell_sector(h, &sector);
  uint64_t pos = static_cast<uint64_t>(sector) * VYR_SECTOR_SIZE;
  r->pos = pos > kMaxStreamBytes ? kMaxStreamBytes : static_cast<uint32_t>(pos);
  r->file_size = r->pos;
  r->buf_pos = r->pos;
  r->buf_dirty = 0;
}

// The header block of a recording just positioned on: detected once from a
// "TQEN" first sector and remembered in the first directory item (written
// through, so the run's later opens find it there).
//
// The recorder also clears the sector so that it is not detected again.
// Here that write is left out: a disk read from the PC is never changed, so
// the clearing must change nothing a later read sees either, and keeping it
// in the run's overlay would hand out zeros where the disk has bytes.  A
// header of 512 bytes or more is skipped by the stream anyway; a shorter one
// (0 whole sectors) is media data that must come back as it is on the disk.
// The overlay keeps only the writes a run must see: version conversion,
// format and repair, and the directory item above.
uint32_t header_sectors(FILEHANDLE* r) {
  VyrPdp* d = r->pdp;
  VyrDirItem first;
  if (get_dir_item_info(d, r->first_cluster, &first) != VYR_OK) return 0;
  if (first.header_sectors != 0) return first.header_sectors;  // the caller clamps it
  alignas(VYR_SECTOR_SIZE) uint8_t scratch[VYR_SECTOR_SIZE];
  const uint64_t sector = vyr_cluster_sector(d, r->first_cluster);
  const int disk = static_cast<int>(d->disk_no);
  if (disk_read_sectors(disk, 1, sector, scratch) != 0) return 0;
  uint32_t length = 0;
  if (!vyr_tqen_parse(scratch, &length)) return 0;
  first.header_sectors = tqen_header_sectors(scratch, recording_sectors(first, d->sec_per_clus));
  if (first.header_sectors != 0) set_dir_item_info(d, r->first_cluster, &first, 1);
  return first.header_sectors;
}

// The partition's calendar of recording days: the start date of every
// recording of both sections (a date no calendar holds is left out).
void build_month_calendar(VyrPdp* d, VyrMonthCalendar* cal) {
  vyr_calendar_clear(cal);
  for (const VyrRecordingStart& s : vyr_recording_starts(d)) vyr_calendar_mark(cal, s.start);
}

size_t read_calendar(FILEHANDLE* r, void* out, uint32_t n, size_t size) {
  if (r->open_kind != kKindCalendar || n != kVyrMonthCalendarBytes) return 0;
  if (!r->pdp) {
    fs_print("No such driver!\n");
    return 0;
  }
  VyrMonthCalendar cal;
  build_month_calendar(r->pdp, &cal);
  r->open_kind = kKindCalendarRead;
  vyr_calendar_encode(cal, static_cast<uint8_t*>(out));
  return fs_items_read(n, size);
}

void* open_calendar(const char* path) {
  unsigned disk = 0, part = 0;
  VyrPdp* d = parse_calendar_path(path, &disk, &part) ? get_pdp(static_cast<int>(disk), static_cast<int>(part))
                                                     : nullptr;
  if (!d) {
    fs_print("No such driver!\n");
    return nullptr;
  }
  if (failed(d)) {
    fs_print("Disk error!\n");
    return nullptr;
  }
  VyrHandle h = get_free_handle();
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) {
    fs_print("Get the Handle error!\n");
    return nullptr;
  }
  r->open_kind = kKindCalendar;
  r->file_flag = VYR_FILE_READING;
  r->pdp = d;
  r->pos = 0;
  r->file_size = kVyrMonthCalendarBytes;
  return to_stream(h);
}

// The first cluster of the recording a name without its cluster names on
// partition d, or 0: among the recordings of the partition that start at the
// name's date and time (its recording starts, ordered by repeat number and
// cluster), the first whose channel, end and repeat number the name carries
// (repeat number 0 names any).  Recordings that start in the same second
// (more than one per second, or several with one start) are told apart by
// those fields, and a search on one partition never meets another's.
uint32_t cluster_by_time(VyrPdp* d, const RecordingPath& p) {
  const PackedDateTime start = recording_path_start_time(p);
  const std::vector<VyrRecordingStart>& all = vyr_recording_starts(d);
  auto it = std::lower_bound(all.begin(), all.end(), start,
                             [](const VyrRecordingStart& s, PackedDateTime t) { return s.start < t; });
  for (; it != all.end() && it->start == start; ++it) {
    if (p.channel != kRecPathAnyChannel && it->channel != p.channel) continue;
    VyrDirItem item;
    if (get_dir_item_info(d, it->cluster, &item) != VYR_OK || item.first_cluster_no != it->cluster) continue;
    if (recording_path_names(p, kRecPathByTime, vyr_dir_item_channel(&item), item.start_time, item.end_time,
                             item.repeat_no))
      return it->cluster;
  }
  return 0;
}

void* open_recording(const char* path, bool writing) {
  RecordingPath p;
  if (!parse_recording_path(path, &p)) {
    fs_print("No file %s!\n", path);
    return nullptr;
  }
  VyrPdp* d = get_pdp(static_cast<int>(p.disk), static_cast<int>(p.partition));
  if (!d) {
    fs_print("No such driver!\n");
    return nullptr;
  }
  if (failed(d)) return nullptr;
  DiskLock lock(d);
  VyrHandle h = get_free_handle();
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) {
    fs_print("Get the Handle error!\n");
    return nullptr;
  }
  const PackedDateTime start = recording_path_start_time(p);
  const uint8_t channel = static_cast<uint8_t>(p.channel);
  if (writing) {
    init_write_handle(r, channel, p.video ? 2 : 0, static_cast<uint8_t>(p.file_type), 0, start, -1, nullptr);
    r->pdp = d;
    r->file_size = 0;
    r->header_len = kFsWriteHeaderBytes;
  } else {
    r->open_kind = kKindRecording;
    r->file_flag = VYR_FILE_READING;
    r->channel = channel;
    r->open_tick = vyr_tick();
    r->pdp = d;
    r->start_time = start;
    r->alarm = static_cast<uint8_t>(p.file_type);
    const bool by_cluster = p.first_cluster >= d->rev_clus;
    const uint32_t cluster = by_cluster ? p.first_cluster : cluster_by_time(d, p);
    int rc = cluster != 0
                 ? vyr_file_goto_clus(h, static_cast<int>(p.disk), static_cast<int>(p.partition), cluster)
                 : FS_NO_EXIST_FILE;
    // The cluster alone does not make the recording the path names: another
    // disk or partition holds other recordings at the same clusters (a
    // recorder that cuts its files on the hour puts the same times of day
    // there on other days).  Only the recording with the name's partition,
    // channel, date, times and repeat number opens.
    const VyrDirItem& first = r->cur_dir_info;
    if (rc == VYR_OK &&
        (r->pdp != d || !recording_path_names(p, by_cluster ? kRecPathByCluster : kRecPathByTime,
                                              vyr_dir_item_channel(&first), first.start_time, first.end_time,
                                              first.repeat_no)))
      rc = FS_NO_EXIST_FILE;
    uint32_t kb = 0;
    if (rc == VYR_OK && !current_kb(h, &kb)) rc = FS_NO_EXIST_FILE;
    if (rc != VYR_OK) {
      fs_print("No file %s!\n", path);
      vyr_file_close(h);
      return nullptr;
    }
    const StreamBounds bounds = recording_stream_bounds(kb, header_sectors(r));
    r->file_size = bounds.file_size;
    r->header_len = bounds.header_len;
    r->pos = r->header_len;
  }
  if (!r->buffer.allocate(r->AV ? kVideoBuffer : kPictureBuffer)) {
    vyr_file_close(h);
    return nullptr;
  }
  r->buf_pos = writing ? 0 : kNoBuffer;
  r->buf_len = 0;
  return to_stream(h);
}

// Writes the first `sectors` sectors of the buffer out and restarts it.
bool write_buffer(VyrHandle h, FILEHANDLE* r, uint32_t sectors) {
  r->buf_dirty = 0;
  const bool ok = sectors == 0 || vyr_file_write(h, r->buffer.data(), sectors) == VYR_OK;
  follow_write_position(h, r);
  return ok;
}

// The type letter of a name's bracket field ("A" 1, "M" 2, "C" 3, "H" 4,
// anything else 0).
unsigned type_of_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* b = nullptr;
  const char* e = nullptr;
  if (!parse_bracket_field(slash ? slash + 1 : path, &b, &e) || b == e) return 0;
  return vyr_type_from_letter(*b);
}

// Fills a search entry for the recording at first cluster c of partition d;
// false when the recording is not to be listed.
bool fill_entry(VyrPdp* d, uint32_t c, const VyrDirItem& item, FsFindData* entry) {
  RecordingPath p;
  const PackedDateTime s = item.start_time, e = item.end_time;
  p.year = 2000 + vyr_time_year(s);
  p.month = vyr_time_month(s);
  p.day = vyr_time_day(s);
  p.start_hour = vyr_time_hour(s);
  p.start_minute = vyr_time_minute(s);
  p.start_second = vyr_time_second(s);
  p.end_hour = vyr_time_hour(e);
  p.end_minute = vyr_time_minute(e);
  p.end_second = vyr_time_second(e);
  p.file_type = item.alarm <= 4 ? item.alarm : 0;
  p.first_cluster = c;
  p.repeat_no = item.repeat_no;
  p.video = vyr_dir_item_av(&item) != 0;
  const std::string name = recording_name_build(p);
  if (name.empty()) return false;  // times that no name can carry
  fs_find_data_set_name(entry, name.c_str());
  entry->size = recording_data_bytes(item, d->sec_per_clus);
  entry->time = vyr_time_to_time_t(&s);
  return true;
}

char* fs_no_line(char*, int, void*) { return nullptr; }
int fs_fputs_unsupported(const char*, void*) { return -1; }
int fs_access_ok(const char*, int) { return 0; }
int fs_path_unsupported(const char*) { return -1; }

}  // namespace

void* fs_fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  switch (recording_path_kind(path)) {
    case kRecPathRecording: return open_recording(path, std::strcmp(mode, "rb") != 0);
    case kRecPathCalendar: return open_calendar(path);
    default: return nullptr;
  }
}

int fs_fclose(void* stream) {
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) return 0;  // e.g. kept across a rescan
  if (r->file_flag == VYR_FILE_WRITING && !failed(r->pdp)) fs_fflush(stream);
  vyr_release_file_buffer(r);
  return vyr_file_close(h) == VYR_OK ? 0 : -1;
}

size_t fs_fread(void* out, size_t size, size_t count, void* stream) {
  uint32_t n = 0;
  if (size == 0 || !fs_request_bytes(size, count, &n)) return 0;
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = usable_record(h, __LINE__);
  if (!r) return 0;
  DiskLock lock(r->pdp);
  if (is_calendar(r)) return read_calendar(r, out, n, size);
  if (!r->buffer || n == 0 || r->file_flag != VYR_FILE_READING) return 0;

  // A recording still being written may have grown; what the buffer holds
  // past its old end is not its data.
  if (static_cast<uint64_t>(r->pos) + n >= r->file_size) {
    uint32_t now = 0;
    if (!current_length(h, &now)) {
      r->read_failed = 1;
      fs_error("recording at cluster %u of disk %u partition %u: its length cannot be read\n", r->first_cluster,
               r->pdp ? r->pdp->disk_no : 0u, r->pdp ? r->pdp->part : 0u);
      return 0;
    }
    if (now > r->file_size) {
      r->file_size = now;
      drop_buffer(r);
    }
  }
  if (r->pos >= r->file_size) return 0;
  if (n > r->file_size - r->pos) n = static_cast<uint32_t>(r->file_size - r->pos);
  const uint32_t at = r->pos;
  const uint32_t got = read_stream(r, static_cast<uint8_t*>(out), n);
  if (got < n) {
    // The recording ends before its length says (a disk cut short or
    // failing): the caller learns it from fs_ferror, the log says where.
    r->read_failed = 1;
    fs_error("recording at cluster %u of disk %u partition %u: read %u of %u bytes at byte %u\n", r->first_cluster,
             r->pdp ? r->pdp->disk_no : 0u, r->pdp ? r->pdp->part : 0u, got, n, at - r->header_len);
  }
  return fs_items_read(got, size);
}

bool fs_ferror(void* stream) {
  const FILEHANDLE* r = vyr_handle_record(to_handle(stream));
  if (!r || r->file_flag != VYR_FILE_READING || is_calendar(r)) return false;
  return r->read_failed != 0 || (failed(r->pdp) && r->pos < r->file_size);
}

int fs_fflush(void* stream) {
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return -1;
  if (failed(r->pdp)) {
    fs_print("Disk error!\n");
    return 0;
  }
  if (r->file_flag != VYR_FILE_WRITING || !r->buffer || !r->buf_dirty || r->buf_pos == kNoBuffer ||
      r->pos < r->buf_pos || static_cast<uint64_t>(r->pos) > static_cast<uint64_t>(r->buf_pos) + r->buffer.size())
    return 0;
  DiskLock lock(r->pdp);
  const uint32_t sectors = fs_flush_sectors(r->buffer.size(), r->buf_pos, r->file_size);
  const uint32_t data = r->file_size > r->buf_pos ? r->file_size - r->buf_pos : 0;
  if (data < sectors * VYR_SECTOR_SIZE) std::memset(r->buffer.data() + data, 0xFF, sectors * VYR_SECTOR_SIZE - data);
  return write_buffer(h, r, sectors) ? 0 : -1;
}

size_t fs_fwrite(const void* data, size_t size, size_t count, void* stream) {
  uint32_t n = 0;
  if (!fs_request_bytes(size, count, &n)) return 0;
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = usable_record(h, __LINE__);
  if (!r || !r->pdp) return 0;
  VyrPdp* d = r->pdp;
  if (static_cast<uint64_t>(d->current_cluster) + 3 > d->total_clus) {
    fs_print("fs_fwrite:%d, %d disk over!\n", static_cast<int>(d->disk_no), static_cast<int>(d->part));
    return 0;
  }
  if (n == 0 || !r->buffer || r->file_flag != VYR_FILE_WRITING ||
      static_cast<uint64_t>(r->pos) + n > kMaxStreamBytes)
    return 0;
  DiskLock lock(d);

  // The first write makes this partition the work driver of its type and
  // reserves the header area (zeros, never stale memory).
  if (r->file_size == 0 && r->header_len != 0) {
    if (d->driver_type < VYR_WORK_DRIVER_TYPES) g_work_driver[d->driver_type] = d;
    d->status = 0;
    std::memset(r->buffer.data(), 0, r->buffer.size());
    for (uint32_t i = 0; i < r->header_len / r->buffer.size(); ++i)
      if (vyr_file_write(h, r->buffer.data(), r->buffer.size() / VYR_SECTOR_SIZE) != VYR_OK) return 0;
    follow_write_position(h, r);
  }
  if (r->buf_pos == kNoBuffer) r->buf_pos = r->pos;

  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (n > r->buffer.size() / 2 && r->pos % VYR_SECTOR_SIZE == 0 && n % VYR_SECTOR_SIZE == 0 &&
      reinterpret_cast<uintptr_t>(src) % VYR_SECTOR_SIZE == 0) {
    if (fs_fflush(stream) != 0) return 0;
    const int rc = vyr_file_write(h, src, n / VYR_SECTOR_SIZE);
    follow_write_position(h, r);
    return rc == VYR_OK ? count : 0;
  }
  uint32_t done = 0;
  while (done < n) {
    const uint32_t off = r->pos - r->buf_pos;
    const uint32_t k = n - done < r->buffer.size() - off ? n - done : r->buffer.size() - off;
    std::memcpy(r->buffer.data() + off, src + done, k);
    r->buf_dirty = 1;
    r->pos += k;
    done += k;
    if (r->pos > r->file_size) r->file_size = r->pos;
    if (r->pos - r->buf_pos == r->buffer.size() && !write_buffer(h, r, r->buffer.size() / VYR_SECTOR_SIZE)) return 0;
  }
  return count;
}

int fs_fseek(void* stream, int32_t offset, int origin) {
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = usable_record(h, __LINE__);
  if (!r) return -1;
  DiskLock lock(r->pdp);
  const bool cal = is_calendar(r);
  if (origin == 2 && !cal && r->file_flag == VYR_FILE_READING) {
    uint32_t now = 0;
    if (!current_length(h, &now)) return -1;
    r->file_size = now;
  }
  // file_size never exceeds kMaxStreamBytes here (it is set from
  // recording_stream_bounds or by writes that stop there).
  const StreamBounds bounds{static_cast<uint32_t>(r->file_size), cal ? 0 : r->header_len};
  uint32_t target = 0;
  if (fs_seek_target(r->pos, bounds, offset, origin, &target) != 0) return -1;
  // A recording written through the mount is only appended to.
  if (target != r->pos && r->file_flag == VYR_FILE_WRITING) return -1;
  if (target != r->pos && !cal && !in_buffer(r, target)) {
    // Any position up to the length is one to seek to (the end above all,
    // where a length is learned), even where the recording's chain ends
    // before it: a read from there says so, as a short read.
    move_library(r, target / VYR_SECTOR_SIZE);
    drop_buffer(r);
  }
  r->pos = target;
  return 0;
}

int32_t fs_ftell(void* stream) {
  FILEHANDLE* r = usable_record(to_handle(stream), __LINE__);
  if (!r) return -1;
  return static_cast<int32_t>(is_calendar(r) ? r->pos : r->pos - r->header_len);
}

int fs_rename(const char* old_path, const char* new_path) {
  void* stream = fs_fopen(old_path, "rb");
  if (!stream) return -1;
  FILEHANDLE* r = vyr_handle_record(to_handle(stream));
  VyrDirItem item;
  if (!r || get_dir_item_info(r->pdp, r->first_cluster, &item) != VYR_OK) {
    fs_fclose(stream);
    return -1;
  }
  DiskLock lock(r->pdp);
  item.alarm = static_cast<uint8_t>(type_of_name(new_path));
  const int rc = set_dir_item_info(r->pdp, r->first_cluster, &item, 1);
  fs_fclose(stream);
  return rc == VYR_OK ? 0 : -1;
}

intptr_t fs_findfirst(const char* pattern, FsFindData* entry) {
  RecordingPath folder;
  VyrPdp* d = parse_recording_folder(pattern, &folder)
                  ? get_pdp(static_cast<int>(folder.disk), static_cast<int>(folder.partition))
                  : nullptr;
  if (!d) {
    fs_print("No such driver!\n");
    return -1;
  }
  VyrHandle h = get_free_handle();
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) {
    fs_print("fs_findfirst() Get the Handle error!\n");
    return -1;
  }
  DiskLock lock(d);
  const uint8_t channel = static_cast<uint8_t>(folder.channel);
  r->pdp = d;
  r->file_flag = VYR_FILE_READING;
  r->open_kind = kKindRecording;
  r->start_time = recording_path_start_time(folder);  // 00:00:00 of the day
  DaySearch* s = &s_searches[vyr_record_index(r)];
  end_day_search(s);
  s->handle = h;
  s->pdp = d;
  // The recordings of the folder's partition that start on its day (a name
  // carries only the first cluster: other partitions' recordings would open
  // on the wrong one); one that began the day before and runs into this one
  // is listed on the day it started.
  s->clusters = vyr_day_recordings(d, r->start_time, channel);
  if (s->clusters.empty() || fs_findnext(static_cast<intptr_t>(h), entry) != 0) {
    end_day_search(s);
    vyr_file_close(h);
    return -1;
  }
  return static_cast<intptr_t>(h);
}

int fs_findnext(intptr_t handle, FsFindData* entry) {
  const VyrHandle h = static_cast<VyrHandle>(handle);
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r || r->open_kind != kKindRecording) return -1;
  DaySearch* s = day_search(h, r);
  if (!s || !s->pdp || failed(s->pdp)) return -1;
  DiskLock lock(s->pdp);
  PackedDateTime now = 0;
  vyr_local_time(&now);
  while (s->next < s->clusters.size()) {
    const uint32_t c = s->clusters[s->next++];
    VyrDirItem item;
    if (get_dir_item_info(s->pdp, c, &item) != VYR_OK) return -1;
    if (item.first_cluster_no != c) continue;  // no longer a recording's start
    if (older_than_retention(item.start_time, now)) continue;
    if (fill_entry(s->pdp, c, item, entry)) return 0;
  }
  return -1;
}

int fs_findclose(intptr_t handle) {
  const VyrHandle h = static_cast<VyrHandle>(handle);
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return -1;
  DaySearch* s = day_search(h, r);
  if (!s) return -1;  // an open stream is no search
  if (failed(s->pdp)) {
    fs_print("Disk error!\n");
    return -1;
  }
  end_day_search(s);
  return vyr_file_close(h) == VYR_OK ? 0 : -1;
}

int fs_diskfree(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free) {
  const char* ide = path ? std::strstr(path, "/ide") : nullptr;
  if (!ide) return -1;
  const char* b = ide + 1;
  const char* e = std::strchr(b, '/');
  if (!e) e = b + std::strlen(b);
  unsigned disk = 0, part = 0;
  if (!parse_partition_folder(b, e, &disk, &part)) return -1;
  VyrPdp* d = get_pdp(static_cast<int>(disk), static_cast<int>(part));
  if (!d) {
    fs_print("No such driver!\n");
    return -1;
  }
  if (failed(d)) {
    fs_print("Disk error!\n");
    return -1;
  }
  const uint64_t bytes_per_clus = static_cast<uint64_t>(VYR_SECTOR_SIZE) * d->sec_per_clus;
  const uint64_t left = d->total_clus > d->current_cluster ? d->total_clus - d->current_cluster : 0;
  *total = bytes_per_clus * d->total_clus;
  *free_avail = *total_free = bytes_per_clus * left;
  // Records left on a failed partition are given back.
  if (g_disk_errors.failed_mask) {
    for (FILEHANDLE& r : g_file_handles)
      if (r.file_flag != VYR_FILE_FREE && failed(r.pdp)) vyr_free_file_record(&r);
  }
  return 0;
}

bool fs_fextent(void* stream, uint32_t n, int* fd, uint64_t* offset, uint32_t* bytes) {
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = usable_record(h, __LINE__);
  if (!r || n == 0 || is_calendar(r) || r->file_flag != VYR_FILE_READING || !r->buffer) return false;
  if (in_buffer(r, r->pos) || static_cast<uint64_t>(r->pos) + n >= r->file_size) return false;
  DiskLock lock(r->pdp);
  const uint32_t skip = r->pos % VYR_SECTOR_SIZE;
  if (!move_to(r, r->pos - skip)) return false;
  const uint32_t want = static_cast<uint32_t>((static_cast<uint64_t>(skip) + n + VYR_SECTOR_SIZE - 1) / VYR_SECTOR_SIZE);
  int disk = 0;
  uint64_t sector = 0;
  uint32_t count = 0;
  if (vyr_file_extent(h, want, &disk, &sector, &count) != VYR_OK) return false;
  uint64_t at = 0;
  if (!disk_direct_extent(disk, sector, count, fd, &at)) return false;
  const uint64_t avail = static_cast<uint64_t>(count) * VYR_SECTOR_SIZE - skip;
  *offset = at + skip;
  *bytes = avail < n ? static_cast<uint32_t>(avail) : n;
  return true;
}

int fs_fskip(void* stream, uint32_t bytes) {
  const VyrHandle h = to_handle(stream);
  FILEHANDLE* r = usable_record(h, __LINE__);
  if (!r || is_calendar(r) || r->file_flag != VYR_FILE_READING) return -1;
  if (static_cast<uint64_t>(r->pos) + bytes > r->file_size) return -1;
  const uint32_t end = r->pos + bytes;
  if (vyr_file_skip(h, end / VYR_SECTOR_SIZE - r->pos / VYR_SECTOR_SIZE) != VYR_OK) return -1;
  r->pos = end;
  return 0;
}

const FileOps vyr_fs_ops = {
    fs_fopen,      fs_fclose,           fs_fread,     fs_fwrite,           fs_fflush,
    fs_fseek,      fs_ftell,            fs_no_line,   fs_fputs_unsupported, fs_access_ok,
    fs_rename,     fs_path_unsupported, fs_findfirst, fs_findnext,          fs_findclose,
    fs_path_unsupported, fs_path_unsupported, fs_diskfree,
};
