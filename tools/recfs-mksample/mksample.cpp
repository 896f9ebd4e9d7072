// tools/recfs-mksample/mksample.cpp
#include "tools/recfs-mksample/mksample.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/stream/frame_header.h"
#include "platform/streamwriter/stream_writer.h"
#include "recfs/host/ide_host.h"
#include "recfs/writable/writable_image.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"

namespace mksample {

namespace {

// Frames per second for every encoder; it also turns the encoder's frame count into whole seconds
// (frames / 25) and a round's seconds into frames (seconds * 25).
constexpr int kFrameRate = 25;
constexpr int kChunkSeconds = 30;           // seconds encoded per round, all channels in parallel
constexpr uint64_t kMinImageBytes = 8ull << 30;      // default floor (sparse: costs nothing)
// Below this the formatted layout has too few reserved clusters to hold the
// user-data ring, which would then share clusters with recordings.
constexpr uint64_t kSmallestImageBytes = 3ull << 30;
constexpr uint32_t kAlignBytes = 1024;      // a recording's length is counted in whole kilobytes
constexpr uint8_t kVideoAv = 2;
// A padded second's frames must stay within the longest frame the readers
// take (25 video frames a second of at most 512000 bytes each).
constexpr uint64_t kMaxPadRate = 10000000;

// Only stores the message. Callers pair it with `, false`, so one statement both reports and
// returns a failure. A null error pointer just drops the text.
void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Lower-case hex, two digits per byte with the high nibble first; byte 0x3A gives "3a". A 32-byte
// SHA-256 digest therefore becomes the 64 characters that read_manifest insists on.
std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Succeeds only if one full sector lands at byte offset sector * VYR_SECTOR_SIZE; a short write
// counts as failure.
bool write_sector(int fd, uint64_t sector, const uint8_t* data) {
  return ::pwrite(fd, data, VYR_SECTOR_SIZE, static_cast<off_t>(sector * VYR_SECTOR_SIZE)) == VYR_SECTOR_SIZE;
}

// A sparse file with the version block and a table of one partition over
// the whole disk; the partition itself is left for the library to format.
bool create_image(const std::string& path, uint64_t bytes, std::string* error) {
  struct stat st {};
  // lstat does not follow a final symlink, so a symlink or directory at the path is refused. A
  // missing path goes on to open, whose O_NOFOLLOW also refuses a symlink.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail(error, "refusing to replace something that is not a regular file: " + path);
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    fail(error, "cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  uint8_t version[VYR_SECTOR_SIZE];
  vyr_version_block_init(version);
  uint8_t table[VYR_SECTOR_SIZE] = {};
  vyr_pt_init_header(table);
  // One entry starting at sector 0 and covering bytes / VYR_SECTOR_SIZE sectors, that is the whole
  // image.
  const VyrPartitionEntry entry = vyr_pt_make_entry(0, bytes / VYR_SECTOR_SIZE);
  vyr_pt_entry_encode(&entry, table, 0);
  // ftruncate sets the full size without writing data, so only the two sectors below take up
  // space. The && chain stops at the first failing step, so errno still belongs to that step.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0 && write_sector(fd, VYR_VERSION_SECTOR, version) &&
                  write_sector(fd, VYR_PART_TABLE_SECTOR, table);
  if (!ok) fail(error, "cannot write " + path + ": " + std::strerror(errno));
  // The file is closed even after a failed write; the result is false if writing or closing
  // failed.
  return ::close(fd) == 0 && ok;
}

// Set by the event hook when the library reports the disk-over event, and checked by write_carry
// after every write. make_sample clears it before installing the hook.
bool s_disk_over = false;
void on_event(const char* name, const char* /*text*/) {
  if (std::strcmp(name, VYR_EVT_DISK_OVER) == 0) s_disk_over = true;
}

// One channel: its encoder, the stream bytes not yet written, the key-frame
// offsets that start each second, and the recording being written.
struct Channel {
  int index = 0;
  std::unique_ptr<streamwriter::StreamWriter> writer;
  std::vector<uint8_t> buf;        // stream bytes from offset `base` on
  uint64_t base = 0;
  std::deque<uint64_t> keys;       // stream offsets of the key frames not yet taken
  bool finished = false;
  std::string encode_error;

  // Write handle from vyr_file_create. It stays the same across the library's splits, while
  // first_cluster, length and sha restart for each recording.
  VyrHandle handle = VYR_NO_HANDLE;
  std::vector<uint8_t> carry;      // bytes short of a whole sector
  uint32_t first_cluster = 0;      // of the recording being written
  // Bytes handed to the write path for the current recording, which are exactly the bytes sha has
  // hashed; finish_recording reports this count and resets it to 0.
  uint64_t length = 0;
  crypto_hash_sha256_state sha;

  // Seconds already moved out by take_second; seconds_ready subtracts this from the whole seconds
  // the encoder has produced.
  int seconds_taken = 0;
  int offset = 0;   // its first second, counted from the start
  int seconds = 0;  // how long it records
  // created and closed make each channel open once and close once: write_second opens it at the
  // first second of its span and closes it at the first second after the span.
  bool created = false;
  bool closed = false;
  // It records second `next` (counted from the start).
  bool records(int next) const { return next >= offset && next < offset + seconds; }

  // Seconds whose frames have all reached the stream and are not taken yet.
  int seconds_ready() const {
    // Once the encoder has finished, every pending key frame starts a complete second, because the
    // end of the stream bounds the last one.
    if (finished) return static_cast<int>(keys.size());
    // Before that, a second counts only when all 25 of its frames are written. E.g. 60 frames
    // written, 1 second taken and 3 keys pending gives min(3, 2 - 1) = 1.
    return std::min(static_cast<int>(keys.size()), writer->framesWritten() / kFrameRate - seconds_taken);
  }
  // The bytes of the next second (its key frame up to the next one).
  void take_second(std::vector<uint8_t>* out) {
    // keys must not be empty (callers check seconds_ready() > 0). Offsets are stream-wide, so
    // subtracting base turns them into indexes in buf.
    const uint64_t from = keys.front();
    keys.pop_front();
    ++seconds_taken;
    // Without a following key frame, the second runs to the end of the bytes received so far. E.g.
    // base 1000, keys {1000, 5000} and 7000 bytes in buf: it copies buf[0, 4000) and leaves key
    // 5000 pending.
    const uint64_t to = keys.empty() ? base + buf.size() : keys.front();
    out->insert(out->end(), buf.begin() + static_cast<long>(from - base), buf.begin() + static_cast<long>(to - base));
  }
  void compact() {
    // Drops everything before the first untaken key frame, or all of buf if none is pending, and
    // moves base forward so stored offsets stay valid. With the example above, base becomes 5000
    // and buf keeps 3000 bytes.
    const uint64_t keep_from = keys.empty() ? base + buf.size() : keys.front();
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(keep_from - base));
    base = keep_from;
  }
};

// The sink appends the encoder's output to the channel's buf, while the frame observer set in
// make_sample records key-frame offsets. It runs on one worker thread per channel and touches only
// that channel.
bool encode_round(Channel* c, int frames, bool last) {
  const streamwriter::Sink sink = [c](const uint8_t* p, size_t n) {
    c->buf.insert(c->buf.end(), p, p + n);
    return true;
  };
  // frames is 0 when a round lies outside the channel's span; then only finish runs, and only if
  // last is set.
  if (frames > 0 && !c->writer->writeFrames(frames, sink, &c->encode_error)) return false;
  if (last) {
    // finish flushes the encoder's remaining output; finished then lets seconds_ready count every
    // pending key.
    if (!c->writer->finish(sink, &c->encode_error)) return false;
    c->finished = true;
  }
  return true;
}

bool finish_recording(Channel* c, std::vector<Recording>* out, std::string* error) {
  // Nothing has been written since the last split or since the channel opened, so there is no
  // recording to report.
  if (c->length == 0) return true;
  // The directory item at the recording's first cluster supplies the times, channel, type and
  // repeat number that the path is built from.
  VyrPdp* d = get_pdp(0, 0);
  VyrDirItem it{};
  if (!d || c->first_cluster == 0 || get_dir_item_info(d, c->first_cluster, &it) != 0) {
    fail(error, "cannot read back the first directory item of a recording");
    return false;
  }
  RecordingPath p;
  p.disk = 0;
  p.partition = 0;
  // Years are kept as an offset from 2000, matching the y - 2000 in parse_start.
  p.year = 2000 + vyr_time_year(it.start_time);
  p.month = vyr_time_month(it.start_time);
  p.day = vyr_time_day(it.start_time);
  p.channel = vyr_dir_item_channel(&it);
  p.start_hour = vyr_time_hour(it.start_time);
  p.start_minute = vyr_time_minute(it.start_time);
  p.start_second = vyr_time_second(it.start_time);
  p.end_hour = vyr_time_hour(it.end_time);
  p.end_minute = vyr_time_minute(it.end_time);
  p.end_second = vyr_time_second(it.end_time);
  p.has_times = true;
  p.file_type = it.alarm;
  p.first_cluster = c->first_cluster;
  p.repeat_no = it.repeat_no;
  p.video = vyr_dir_item_av(&it) != 0;
  Recording r;
  r.path = recording_path_build(p);
  r.length = c->length;
  uint8_t digest[crypto_hash_sha256_BYTES];
  // Finalising consumes the hash state, so it is initialised again below before this channel's
  // next recording is hashed.
  crypto_hash_sha256_final(&c->sha, digest);
  r.sha256 = hex(digest, sizeof digest);
  if (r.path.empty()) {
    fail(error, "a recording's fields do not make a path");
    return false;
  }
  out->push_back(r);
  // Reset so that the next recording written through the same handle counts from zero.
  c->length = 0;
  c->first_cluster = 0;
  crypto_hash_sha256_init(&c->sha);
  return true;
}

// Writes the whole sectors of the channel's carried bytes; `align` pads
// the recording with 0xFF to a whole kilobyte first (it may end after them).
bool write_carry(Channel* c, bool align, std::vector<Recording>* out, std::string* error) {
  // When the recording may end after this write, 0xFF padding makes its total length a multiple of
  // 1024. E.g. length 0 with 1300 carried bytes: 1300 % 1024 = 276, so 748 bytes are appended,
  // giving 2048.
  if (align) {
    const uint64_t total = c->length + c->carry.size();
    if (total % kAlignBytes != 0) c->carry.resize(c->carry.size() + kAlignBytes - total % kAlignBytes, 0xFF);
  }
  // Only whole sectors are written; any remainder stays in carry for the channel's next second.
  const uint32_t sectors = static_cast<uint32_t>(c->carry.size() / VYR_SECTOR_SIZE);
  if (sectors == 0) return true;
  const size_t bytes = static_cast<size_t>(sectors) * VYR_SECTOR_SIZE;
  // Hash and length are updated before the write. If the library splits after it, these bytes
  // belong to the recording that finish_recording closes.
  crypto_hash_sha256_update(&c->sha, c->carry.data(), bytes);
  c->length += bytes;
  const int rc = vyr_file_write(c->handle, c->carry.data(), sectors);
  if (rc != 0) {
    fail(error, "the write path failed with code " + std::to_string(rc));
    return false;
  }
  // A write can succeed and still raise the disk-over event through the hook; that ends the run
  // with an error.
  if (s_disk_over) {
    fail(error, "the image is too small for the recordings (the disk wrapped)");
    return false;
  }
  c->carry.erase(c->carry.begin(), c->carry.begin() + static_cast<long>(bytes));
  FILEHANDLE* r = vyr_handle_record(c->handle);
  if (!r) {
    fail(error, "the write handle became invalid");
    return false;
  }
  // A nonzero first cluster means the recording continues, and its start is noted. Zero means the
  // library split it: what was written so far becomes one finished recording, and the next write
  // starts a new one.
  if (r->first_cluster != 0) {
    c->first_cluster = r->first_cluster;
  } else if (!finish_recording(c, out, error)) {  // the library split the recording after this write
    return false;
  }
  return true;
}

uint64_t choose_image_bytes(const Options& o) {
  // An explicit size is only rounded down to whole sectors.
  if (o.image_bytes) return o.image_bytes / VYR_SECTOR_SIZE * VYR_SECTOR_SIZE;
  // Generous per second: audio, headers and a key frame of the picture
  // size, or the rate a channel is padded to.
  const uint64_t per_second = 16384 + static_cast<uint64_t>(o.width) * o.height / 8;
  uint64_t data = 0;
  for (int i = 0; i < o.channels; ++i) {
    const uint64_t pad = size_t(i) < o.pad_rates.size() ? o.pad_rates[size_t(i)] : 0;
    // Each channel is budgeted at the larger of the per-second estimate and its pad rate; channels
    // without a pad rate use the estimate.
    data += std::max(per_second, pad) * static_cast<uint64_t>(o.seconds);
  }
  // Twice the estimate plus 1 GiB, with an 8 GiB floor, rounded down to whole MiB. E.g. 704x576, 4
  // channels, 600 s: 16384 + 405504/8 = 67072 bytes a second, so data is 160972800 and bytes
  // 1395687424, which the floor raises to 8 GiB.
  uint64_t bytes = 2 * data + (1ull << 30);
  if (bytes < kMinImageBytes) bytes = kMinImageBytes;
  return bytes / (1 << 20) * (1 << 20);
}

// Validates an Options however it was built, so make_sample repeats these checks on options made
// in code. On failure, error holds the first rule broken.
bool check_options(const Options& o, std::string* error) {
  if (o.image.empty()) return fail(error, "no image file given"), false;
  if (o.channels < 1 || o.channels > 64) return fail(error, "channels must be 1-64"), false;
  if (o.seconds < 1) return fail(error, "the recording must last at least one second"), false;
  if (o.image_bytes != 0 && o.image_bytes < kSmallestImageBytes)
    return fail(error, "the image must be at least 3072 MB"), false;
  if (o.pack_seconds != 0 && o.pack_seconds < 60) return fail(error, "the pack interval must be at least 60 s"), false;
  // Spans are all or nothing: either none, and every channel records the full length, or exactly
  // one per channel.
  if (!o.spans.empty() && o.spans.size() != size_t(o.channels))
    return fail(error, "one span a channel"), false;
  // pad_rates is indexed by channel number minus one, so it may be shorter than channels but never
  // longer.
  if (o.pad_rates.size() > size_t(o.channels)) return fail(error, "a padded channel that is not recorded"), false;
  for (uint64_t rate : o.pad_rates)
    if (rate > kMaxPadRate) return fail(error, "a channel can be padded to at most 10000000 bytes a second"), false;
  for (const ChannelSpan& span : o.spans)
    if (span.offset < 0 || span.seconds < 1 || span.offset + span.seconds > o.seconds)
      return fail(error, "a channel's span must lie within the recording's length"), false;
  // The recorder counts the pack interval in whole minutes and splits on
  // the minute: under two minutes it splits a recording that starts on a
  // whole minute right after its first second, before the recording has a
  // directory item of its own to read back.
  if (o.pack_seconds != 0 && o.pack_seconds < 120 && vyr_time_second(o.start) == 0)
    return fail(error, "a pack interval under 120 s needs a start off the whole minute (e.g. 10:00:30)"), false;
  if (o.width < 16 || o.height < 16 || o.width > 4096 || o.height > 4096 || (o.width & 1) || (o.height & 1))
    return fail(error, "picture size must be even, 16-4096 each way"), false;
  if (vyr_time_month(o.start) < 1 || vyr_time_month(o.start) > 12 || vyr_time_day(o.start) < 1 ||
      vyr_time_hour(o.start) > 23 || vyr_time_minute(o.start) > 59 || vyr_time_second(o.start) > 59)
    return fail(error, "bad start time"), false;
  // The end, start plus length, must not pass the last second of year offset 63, which the message
  // calls 2063.
  const int64_t end = static_cast<int64_t>(vyr_time_seconds(o.start)) + o.seconds;
  if (end > vyr_time_seconds(vyr_time_make(63, 12, 31, 23, 59, 59)))
    return fail(error, "the recording would end after 2063"), false;
  return true;
}

// Everything the library was given is taken back on every way out.
struct LibrarySession {
  // Runs on every return from make_sample once the session is declared, errors included. It
  // removes the hook, the writable image and the clock, then resets the host state.
  ~LibrarySession() {
    vyr_set_event_hook(nullptr);
    vyr_writable_image_remove();
    vyr_clock_remove();
    vyr_host_reset();
    vyr_host_overlay_clear_all();
  }
};

}  // namespace

// Appends one entry per finished recording, in the order they end, and does not clear recordings
// first. Returns false with error set at the first failure, possibly after the image file was
// created.
bool make_sample(const Options& options, std::vector<Recording>* recordings, std::string* error) {
  // A working copy, so the manifest default can be filled in without changing the caller's
  // options.
  Options o = options;
  if (!check_options(o, error)) return false;
  if (o.manifest.empty()) o.manifest = o.image + ".manifest";
  if (!o.force) {
    struct stat st {};
    // Unless force is set, anything already existing at the image or manifest path is refused.
    for (const std::string& path : {o.image, o.manifest})
      if (::lstat(path.c_str(), &st) == 0)
        return fail(error, path + " exists; give --force to replace it"), false;
  }
  // libsodium must be initialised before the SHA-256 calls below.
  if (sodium_init() < 0) return fail(error, "libsodium failed to start"), false;
  const uint64_t bytes = choose_image_bytes(o);
  if (!create_image(o.image, bytes, error)) return false;

  // Declared before the library is touched, so its destructor also runs on the error returns that
  // follow.
  LibrarySession session;
  ::setenv("RECFS_DISKS", o.image.c_str(), 1);
  // Host state and overlays are cleared before the disks are initialised, and again by the session
  // on the way out.
  vyr_host_reset();
  vyr_host_overlay_clear_all();
  initDisks();
  VyrIdeInfo info{};
  if (ide_get_info(&info) != 1) return fail(error, "the new image is not accepted as a recorder disk"), false;
  if (vyr_writable_image_install(error) != 0) return false;
  // This code controls the library's clock: it starts at o.start, and write_second moves it to
  // each second's time before writing.
  vyr_clock_install(o.start);
  s_disk_over = false;
  vyr_set_event_hook(on_event);
  int32_t mounted = 0;
  const PackedDateTime no_shutdown = 0;
  vyr_file_sys_init(&mounted, &no_shutdown);  // formats the new partition
  VyrPdp* d = get_pdp(0, 0);
  // The run goes on only if something was mounted and partition 0 of disk 0 is the first working
  // driver.
  if (mounted < 1 || !d || g_work_driver[0] != d) return fail(error, "formatting the image failed"), false;
  if (o.pack_seconds) set_pack_interval(o.pack_seconds);

  // Sized once and never resized, because the frame observers hold pointers to these elements.
  std::vector<Channel> chans(static_cast<size_t>(o.channels));
  for (int i = 0; i < o.channels; ++i) {
    Channel& c = chans[static_cast<size_t>(i)];
    c.index = i;
    streamwriter::Options so;
    so.width = o.width;
    so.height = o.height;
    so.frameRate = kFrameRate;
    c.offset = o.spans.empty() ? 0 : o.spans[size_t(i)].offset;
    c.seconds = o.spans.empty() ? o.seconds : o.spans[size_t(i)].seconds;
    so.durationSeconds = c.seconds;
    // Each encoder stamps its stream from the channel's own first second, so its key frames carry
    // that channel's times.
    so.startTime = vyr_time_add(o.start, c.offset);
    so.channel = i + 1;
    c.writer = std::make_unique<streamwriter::StreamWriter>(so);
    Channel* cp = &c;
    // Records the stream offset of every key frame; take_second cuts the stream into seconds at
    // these offsets.
    c.writer->setFrameObserver([cp](const streamwriter::WrittenFrame& f) {
      if (f.type == streamfmt::FrameType::Key) cp->keys.push_back(f.offset);
    });
    crypto_hash_sha256_init(&c.sha);
  }

  // A channel's recording begins at its first second and ends after its
  // last (the clock standing at that time).
  const auto open_channel = [&](Channel& c, PackedDateTime t) {
    // Set before the create call; if creation fails, the whole run stops anyway.
    c.created = true;
    if (vyr_file_create(static_cast<uint8_t>(c.index), kVideoAv, 0, 0, t, 0, 0, &c.handle) != 0)
      return fail(error, "no write handle for channel " + std::to_string(c.index + 1)), false;
    return true;
  };
  const auto close_channel = [&](Channel& c) {
    // Marked closed before closing, so the final loop cannot close it twice. The bytes written
    // since the last split become its last recording.
    c.closed = true;
    if (vyr_file_close(c.handle) != 0) return fail(error, "closing a recording failed"), false;
    return finish_recording(&c, recordings, error);
  };

  // Writes second `next` of every channel that records then at its time;
  // `fill` appends the channel's bytes of that second to its carry.
  const auto write_second = [&](int next, const auto& fill) {
    // Every close and write for this second happens at this clock time.
    const PackedDateTime t = vyr_time_add(o.start, next);
    vyr_clock_set(t);
    for (Channel& c : chans) {
      // Closes come before opens and writes within the same second.
      if (c.created && !c.closed && !c.records(next) && !close_channel(c)) return false;
    }
    for (Channel& c : chans) {
      if (!c.records(next)) continue;
      if (!c.created && !open_channel(c, t)) return false;
      // The recorder splits on whole minutes, so a write at a minute boundary, or the channel's
      // final write, may end a recording; only then is the carry padded to a whole kilobyte.
      const bool may_end = vyr_time_second(t) == 0 || next == c.offset + c.seconds - 1;
      fill(&c, t);
      if (!write_carry(&c, may_end, recordings, error)) return false;
    }
    return true;
  };

  // Pads one second of channel i's stream to its rate.
  const auto pad = [&](std::vector<uint8_t>* second_bytes, size_t i) {
    // Channels beyond the end of pad_rates, or with rate 0, are left unpadded.
    const uint64_t rate = i < o.pad_rates.size() ? o.pad_rates[i] : 0;
    if (rate == 0 || streamwriter::padVideoFrames(second_bytes, 0, rate, streamwriter::Codec::H264)) return true;
    return fail(error, "channel " + std::to_string(i + 1) + " cannot be padded to " + std::to_string(rate) +
                           " bytes a second"),
           false;
  };

  if (o.repeat_one_second) {
    // One second of every channel, encoded once, in parallel.
    std::vector<std::thread> workers;
    // char rather than bool, because std::vector<bool> packs bits and the workers write their own
    // slots at the same time.
    std::vector<char> ok(chans.size(), 0);
    for (size_t i = 0; i < chans.size(); ++i)
      workers.emplace_back([&, i] { ok[i] = encode_round(&chans[i], kFrameRate, true) ? 1 : 0; });
    for (std::thread& t : workers) t.join();
    std::vector<streamfmt::KeyFrameHeader> keys(chans.size());
    for (size_t i = 0; i < chans.size(); ++i) {
      if (!ok[i]) return fail(error, "encoding channel " + std::to_string(i + 1) + " failed: " + chans[i].encode_error), false;
      if (!pad(&chans[i].buf, i)) return false;
      // Repeating needs the whole buffer to be one group of pictures whose key frame is at offset
      // 0 and has a header that decodes. Padding comes first, so the repeated bytes are the padded
      // ones.
      if (chans[i].keys.size() != 1 || chans[i].keys.front() != 0 ||
          !streamfmt::decodeKeyFrameHeader(chans[i].buf.data(), chans[i].buf.size(), &keys[i]))
        return fail(error, "the encoder did not make one second starting with a key frame"), false;
    }
    // Every later second is the same group of pictures under its own time.
    const auto repeat = [&](Channel* c, PackedDateTime t) {
      // Each copy starts with the key frame header, which is rewritten in place at the copy's
      // offset in carry with this second's time.
      const size_t at = c->carry.size();
      c->carry.insert(c->carry.end(), c->buf.begin(), c->buf.end());
      streamfmt::KeyFrameHeader h = keys[static_cast<size_t>(c->index)];
      h.time = t;
      streamfmt::encodeKeyFrameHeader(h, c->carry.data() + at);
    };
    for (int next = 0; next < o.seconds; ++next) {
      if (!write_second(next, repeat)) return false;
      // Progress is shown every hour of recording in this mode, because each second costs little.
      if (o.verbose && (next + 1) % 3600 == 0)
        std::fprintf(stderr, "recfs-mksample: %d of %d seconds\n", next + 1, o.seconds);
    }
  }

  // Scratch buffer for take, reused for every second of every channel.
  std::vector<uint8_t> second;
  // take cannot make write_second fail, so a failed pad is remembered here and checked after the
  // call.
  bool padded = true;
  const auto take = [&](Channel* c, PackedDateTime) {
    second.clear();
    c->take_second(&second);
    padded = padded && pad(&second, size_t(c->index));
    c->carry.insert(c->carry.end(), second.begin(), second.end());
  };
  int next = 0;  // the next second to write
  // In repeat mode done starts at the full length and this loop is skipped; otherwise encoding
  // goes in rounds of up to 30 seconds.
  for (int done = o.repeat_one_second ? o.seconds : 0; done < o.seconds;) {
    const int n = std::min(kChunkSeconds, o.seconds - done);
    const bool last = done + n == o.seconds;
    std::vector<std::thread> workers;
    std::vector<char> ok(chans.size(), 0);
    // Each channel encodes its seconds of this round.
    for (size_t i = 0; i < chans.size(); ++i) {
      Channel& c = chans[i];
      // The round's seconds, clamped to the channel's span. E.g. offset 1 and 180 seconds, in the
      // round starting at 180: from 180, to 181, so 25 frames, and its_last is true because 181 <=
      // 210.
      const int from = std::max(done, c.offset), to = std::min(done + n, c.offset + c.seconds);
      const bool its_last = !c.finished && c.offset + c.seconds <= done + n;
      workers.emplace_back([&, i, from, to, its_last] {
        // Each worker touches only its own channel and its own ok slot; i and the bounds are
        // captured by value.
        ok[i] = encode_round(&chans[i], std::max(0, to - from) * kFrameRate, its_last) ? 1 : 0;
      });
    }
    for (std::thread& t : workers) t.join();
    for (size_t i = 0; i < chans.size(); ++i)
      if (!ok[i]) return fail(error, "encoding channel " + std::to_string(i + 1) + " failed: " + chans[i].encode_error), false;

    // Every second that all channels recording then have complete is
    // written at its time.
    for (;; ++next) {
      bool ready = next < o.seconds;
      // A second is written only when every channel recording at that time has it ready, so all
      // channels move through the library's clock together.
      for (const Channel& c : chans) ready = ready && (!c.records(next) || c.seconds_ready() > 0);
      if (!ready) break;
      // Any pad failure during this second stops the run.
      if (!write_second(next, take) || !padded) return false;
    }
    // Frees the bytes already taken, so between rounds buf holds only the pending tail.
    for (Channel& c : chans) c.compact();
    done += n;
    // After the final round every second must have been written; a shortfall means fewer complete
    // seconds arrived than were asked for.
    if (last && next != o.seconds) return fail(error, "the encoder delivered fewer seconds than asked for"), false;
    if (o.verbose) std::fprintf(stderr, "recfs-mksample: %d of %d seconds\n", done, o.seconds);
  }

  // Recordings still open end at the time just after the last second.
  vyr_clock_set(vyr_time_add(o.start, o.seconds));
  for (Channel& c : chans) {
    if (c.created && !c.closed && !close_channel(c)) return false;
  }
  // Leave the partition as a recorder leaves it when it shuts down cleanly.
  d->end_time1 = vyr_clock_now();
  d->status = VYR_STATUS_CLEAN;
  d->index_synced_cluster = d->current_cluster;
  // Partition record first, then the buffer cache, then the image file, so everything cached
  // reaches the file.
  if (save_pdp(d) != 0 || buf_sync_all() != 0 || vyr_writable_image_sync() != 0)
    return fail(error, "writing the image back failed"), false;

  // The manifest is written only once the image is complete; stream errors are checked once, after
  // close.
  std::ofstream m(o.manifest, std::ios::trunc);
  for (const Recording& r : *recordings) m << manifest_line(r) << '\n';
  m.close();
  if (!m) return fail(error, "cannot write the manifest " + o.manifest), false;
  return true;
}

// Path, length and hash separated by single spaces, which read_manifest splits on.
std::string manifest_line(const Recording& r) { return r.path + " " + std::to_string(r.length) + " " + r.sha256; }

// Returns false if the file cannot be opened, or if any non-empty line lacks exactly three fields
// with a 64-character hash. Lines read before a bad one stay in out.
bool read_manifest(const std::string& path, std::vector<Recording>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream s(line);
    Recording r;
    std::string rest;
    if (!(s >> r.path >> r.length >> r.sha256) || (s >> rest) || r.sha256.size() != 64) return false;
    out->push_back(r);
  }
  return true;
}

namespace {

// Accepts a complete base-10 number within [lo, hi]. Empty text, trailing characters or a result
// out of range return false and leave out unchanged.
bool parse_int(const char* s, long lo, long hi, long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno, so errno must be cleared first.
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_start(const char* s, PackedDateTime* out) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char sep = 0, tail = 0;
  // tail catches trailing text, so only exactly 3 fields (a date alone) or 7 are accepted.
  // "2024-05-19" gives 3 and midnight, "2024-05-19T10:00:30" gives 7, and "2024-05-19 10:00:30x"
  // gives 8 and fails.
  int n = std::sscanf(s, "%4u-%2u-%2u%c%2u:%2u:%2u%c", &y, &mo, &d, &sep, &h, &mi, &se, &tail);
  if (n == 3) {
    h = mi = se = 0;
  } else if (n != 7 || (sep != ' ' && sep != 'T')) {
    return false;
  }
  if (y < 2000 || y > 2063 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59) return false;
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Days in the month, with February extended in leap years. vyr_is_leap_year takes the offset
  // from 2000, so 2024-02-29 passes and 2023-02-29 fails.
  const unsigned dim = days[mo - 1] + (mo == 2 && vyr_is_leap_year(static_cast<int>(y - 2000)) ? 1 : 0);
  if (d > dim) return false;
  *out = vyr_time_make(y - 2000, mo, d, h, mi, se);
  return true;
}

}  // namespace

std::string usage_text(const char* program) {
  std::ostringstream s;
  s << "Usage: " << program << " [options] IMAGE\n"
    << "Makes a recorder disk image with real video recordings and writes a manifest\n"
    << "of its recordings beside it (IMAGE.manifest: path under /mnt, byte length,\n"
    << "SHA-256 of the stream, one recording a line).\n"
    << "\n"
    << "Options:\n"
    << "  --start \"YYYY-MM-DD hh:mm:ss\"  start of the recordings (default 2024-05-19 10:00:00)\n"
    << "  --channels N                  number of channels, 1-64 (default 4)\n"
    << "  --hours H                     hours of recording (added to --minutes)\n"
    << "  --minutes M                   minutes of recording (default 10 when neither is given)\n"
    << "  --seconds S                   seconds of recording (added to the above)\n"
    << "  --channel-spans S             every channel's own recording: OFFSET+SECONDS for each\n"
    << "                                channel, separated by commas (e.g. 0+300,1+180: channel 2\n"
    << "                                from a second after --start for three minutes); gives the\n"
    << "                                number of channels and the length\n"
    << "  --pad-rate CH:BYTES[,...]     pads channel CH's video to BYTES a second with filler NAL\n"
    << "                                units, which decoders skip (e.g. 1:500000: 1.8 GB an hour\n"
    << "                                beside channels of 100 MB); at most 10000000\n"
    << "  --size WxH                    picture size, even, 16-4096 (default 704x576)\n"
    << "  --image-size-mb N             size of the sparse image, at least 3072; default from the\n"
    << "                                amount of video, at least 8192\n"
    << "  --pack-seconds N              split recordings after N seconds (>= 60; default one hour);\n"
    << "                                under 120 the start must lie off the whole minute\n"
    << "  --repeat-one-second           encode one second of each channel once and repeat it for\n"
    << "                                the whole length, every key frame with its own second's\n"
    << "                                time: hours of recording in seconds, the picture stands still\n"
    << "  --force                       replace an existing IMAGE and its manifest\n"
    << "  --manifest FILE               where the manifest goes (default IMAGE.manifest)\n"
    << "  --verbose                     progress on standard error, the library's log on standard output\n"
    << "  --help                        this text\n";
  return s.str();
}

// Applies each argument in order over the values already in o; later values override earlier ones,
// but --pad-rate entries accumulate. On --help it returns true at once, without checking anything
// else.
bool parse_command_line(int argc, const char* const* argv, Options* o, bool* help, std::string* error) {
  *help = false;
  long hours = 0, minutes = 0, seconds = 0;
  bool any_length = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The next argument is taken as the value even if it starts with "--".
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    if (a == "--help" || a == "-h") {
      *help = true;
      return true;
    } else if (a == "--verbose") {
      o->verbose = true;
      continue;
    } else if (a == "--force") {
      o->force = true;
      continue;
    } else if (a == "--repeat-one-second") {
      o->repeat_one_second = true;
      continue;
    } else if (a.rfind("--", 0) != 0) {
      if (!o->image.empty()) return fail(error, "more than one image file given"), false;
      o->image = a;
      continue;
    }
    if (!v) return fail(error, "missing value for " + a), false;
    ++i;
    if (a == "--start") {
      if (!parse_start(v, &o->start)) return fail(error, "bad --start (YYYY-MM-DD hh:mm:ss, 2000-2063)"), false;
    } else if (a == "--channels") {
      if (!parse_int(v, 1, 64, &n)) return fail(error, "bad --channels (1-64)"), false;
      o->channels = static_cast<int>(n);
    } else if (a == "--hours") {
      if (!parse_int(v, 0, 1000, &hours)) return fail(error, "bad --hours"), false;
      any_length = true;
    } else if (a == "--minutes") {
      if (!parse_int(v, 0, 60000, &minutes)) return fail(error, "bad --minutes"), false;
      any_length = true;
    } else if (a == "--seconds") {
      if (!parse_int(v, 0, 3600000, &seconds)) return fail(error, "bad --seconds"), false;
      any_length = true;
    } else if (a == "--channel-spans") {
      // A repeated --channel-spans replaces the earlier list.
      o->spans.clear();
      std::istringstream list(v);
      std::string item;
      while (std::getline(list, item, ',')) {
        long offset = 0, length = 0;
        const size_t plus = item.find('+');
        if (plus == std::string::npos || !parse_int(item.substr(0, plus).c_str(), 0, 86400L * 365, &offset) ||
            !parse_int(item.substr(plus + 1).c_str(), 1, 3600L * 1000, &length))
          return fail(error, "bad --channel-spans (OFFSET+SECONDS,...)"), false;
        o->spans.push_back({static_cast<int>(offset), static_cast<int>(length)});
      }
      if (o->spans.empty() || o->spans.size() > 64) return fail(error, "bad --channel-spans (1-64 channels)"), false;
    } else if (a == "--pad-rate") {
      std::istringstream list(v);
      std::string item;
      bool any = false;
      while (std::getline(list, item, ',')) {
        long channel = 0, rate = 0;
        const size_t colon = item.find(':');
        if (colon == std::string::npos || !parse_int(item.substr(0, colon).c_str(), 1, 64, &channel) ||
            !parse_int(item.substr(colon + 1).c_str(), 0, long(kMaxPadRate), &rate))
          return fail(error, "bad --pad-rate (CHANNEL:BYTES,..., channels 1-64, at most 10000000 bytes)"), false;
        // Grows pad_rates up to the highest channel named, with new slots unpadded; "3:500000"
        // gives {0, 0, 500000}.
        if (o->pad_rates.size() < size_t(channel)) o->pad_rates.resize(size_t(channel), 0);
        o->pad_rates[size_t(channel - 1)] = uint64_t(rate);
        any = true;
      }
      if (!any) return fail(error, "bad --pad-rate (CHANNEL:BYTES,...)"), false;
    } else if (a == "--size") {
      unsigned w = 0, h = 0;
      char tail = 0;
      // Requires exactly two conversions; any trailing character fills tail as a third and fails.
      // Range and evenness are checked later by check_options.
      if (std::sscanf(v, "%4ux%4u%c", &w, &h, &tail) != 2) return fail(error, "bad --size (WxH)"), false;
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
    } else if (a == "--image-size-mb") {
      if (!parse_int(v, 3072, 64L * 1024 * 1024, &n)) return fail(error, "bad --image-size-mb (3072 or more)"), false;
      o->image_bytes = static_cast<uint64_t>(n) << 20;
    } else if (a == "--pack-seconds") {
      if (!parse_int(v, 60, 86400L * 365, &n)) return fail(error, "bad --pack-seconds (at least 60)"), false;
      o->pack_seconds = static_cast<uint32_t>(n);
    } else if (a == "--manifest") {
      o->manifest = v;
    } else {
      return fail(error, "unknown option " + a), false;
    }
  }
  // hours, minutes and seconds are summed, so "--hours 1 --seconds 30" gives 3630 s. If none of
  // them is given, the length already in o is kept.
  if (any_length) {
    const long total = hours * 3600 + minutes * 60 + seconds;
    if (total < 1 || total > 3600L * 1000) return fail(error, "the recording length must be 1 s to 1000 h"), false;
    o->seconds = static_cast<int>(total);
  }
  if (!o->spans.empty()) {
    // With spans, the length is the latest span end and the channel count is the number of spans,
    // so an explicit length conflicts.
    if (any_length) return fail(error, "--channel-spans gives the length itself"), false;
    long end = 0;
    for (const ChannelSpan& span : o->spans) end = std::max(end, long(span.offset) + span.seconds);
    if (end > 3600L * 1000) return fail(error, "the recording length must be 1 s to 1000 h"), false;
    o->channels = static_cast<int>(o->spans.size());
    o->seconds = static_cast<int>(end);
  }
  if (o->image.empty()) return fail(error, "no image file given"), false;
  // A final full check, so a parsed Options also passes the check_options that make_sample runs.
  return check_options(*o, error);
}

}  // namespace mksample
