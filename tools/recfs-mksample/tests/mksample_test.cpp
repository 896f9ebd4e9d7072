// recfs-mksample: a small sample disk, read back from the image alone with
// the library's own listing and reads, matches its manifest byte for byte,
// and the video inside is H.264 of the chosen size.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/stream/frame_header.h"
#include "base/stream/frame_parser.h"
#include "platform/streamwriter/stream_writer.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tools/recfs-mksample/mksample.h"

#include <sodium.h>

using namespace orvane_test;

namespace {

std::string sha256_hex(const std::vector<uint8_t>& v) {
  uint8_t d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, v.data(), v.size());
  char s[2 * sizeof d + 1];
  for (size_t i = 0; i < sizeof d; ++i) std::snprintf(s + 2 * i, 3, "%02x", d[i]);
  return s;
}

// Width, height and codec of an H.264 elementary stream, through libavformat.
struct Probe {
  bool ok = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
};
Probe probe_h264(const std::string& path) {
  Probe p;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), av_find_input_format("h264"), nullptr) != 0) return p;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams == 1) {
    const AVCodecParameters* cp = fmt->streams[0]->codecpar;
    p.ok = true;
    p.codec = cp->codec_id;
    p.width = cp->width;
    p.height = cp->height;
  }
  avformat_close_input(&fmt);
  return p;
}

// What the library finds on the image with nothing but the file: every
// recording start (scan mode 10 over the written lap), its path and its
// bytes as the reading handles return them.
struct Found {
  std::string path;
  std::vector<uint8_t> bytes;
};
std::vector<Found> read_back(const std::string& image) {
  std::vector<Found> out;
  ::setenv("RECFS_DISKS", image.c_str(), 1);
  vyr_host_reset();
  vyr_host_overlay_clear_all();
  initDisks();
  int32_t n = 0;
  PackedDateTime none = 0;
  EXPECT_EQ(vyr_file_sys_init(&n, &none), 0);
  VyrPdp* d = get_pdp(0, 0);
  if (!d) return out;
  EXPECT_EQ(d->status, static_cast<uint32_t>(VYR_STATUS_CLEAN)) << "closed cleanly: no repair needed";
  uint32_t c = d->rev_clus - 1;
  while (index_find(d, VYR_SCAN_NEXT_FIRST_ANY, c, 0, &c, VYR_ANY_CHANNEL) == 0) {
    VyrFileInfo info{};
    EXPECT_EQ(get_file_info_of_cluster(d, c, &info), 0);
    RecordingPath p;
    p.year = 2000 + vyr_time_year(info.start_time);
    p.month = vyr_time_month(info.start_time);
    p.day = vyr_time_day(info.start_time);
    p.channel = info.channel;
    p.start_hour = vyr_time_hour(info.start_time);
    p.start_minute = vyr_time_minute(info.start_time);
    p.start_second = vyr_time_second(info.start_time);
    p.end_hour = vyr_time_hour(info.end_time);
    p.end_minute = vyr_time_minute(info.end_time);
    p.end_second = vyr_time_second(info.end_time);
    p.has_times = true;
    p.file_type = info.alarm;
    p.first_cluster = info.first_cluster_no;
    p.repeat_no = info.repeat_no;
    p.video = info.AV != 0;
    Found f;
    f.path = recording_path_build(p);
    f.bytes.resize(static_cast<size_t>(info.file_len) * 1024);
    VyrHandle h = VYR_NO_HANDLE;
    EXPECT_EQ(vyr_file_open(&h), 0);
    EXPECT_EQ(load_clus_item(h, c), 0);
    EXPECT_EQ(vyr_file_read(h, f.bytes.data(), static_cast<uint32_t>(f.bytes.size() / 512)), 0);
    vyr_file_close(h);
    out.push_back(std::move(f));
  }
  vyr_host_reset();
  ::unsetenv("RECFS_DISKS");
  return out;
}

// A recording read back: its bytes the ones the manifest's digest names, its
// path parsed into *p and its channel and times as "C hh.mm.ss-hh.mm.ss" in
// *span; false when the manifest does not list it or the path does not parse.
bool span_of(const Found& f, const std::vector<mksample::Recording>& manifest, RecordingPath* p, std::string* span) {
  const auto it = std::find_if(manifest.begin(), manifest.end(),
                               [&](const mksample::Recording& r) { return r.path == f.path; });
  if (it == manifest.end() || !parse_recording_path(f.path.c_str(), p)) return false;
  EXPECT_EQ(sha256_hex(f.bytes), it->sha256);
  char text[40];
  std::snprintf(text, sizeof text, "%u %02u.%02u.%02u-%02u.%02u.%02u", p->channel, p->start_hour, p->start_minute,
                p->start_second, p->end_hour, p->end_minute, p->end_second);
  *span = text;
  return true;
}

// Starts the library read-only on the image and mounts it at "/mnt".
struct MountedImage {
  explicit MountedImage(const std::string& image) {
    ::setenv("RECFS_DISKS", image.c_str(), 1);
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    initDisks();
    int32_t n = 0;
    PackedDateTime none = 0;
    rc = vyr_file_sys_init(&n, &none);
    mount_ops("/mnt", &vyr_fs_ops);
  }
  ~MountedImage() {
    mount_ops("/mnt", nullptr);
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    ::unsetenv("RECFS_DISKS");
  }
  int rc = -1;
};

class SampleDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    mksample::Options o;
    o.image = dir_->file("sample.img");
    o.start = vyr_time_make(24, 5, 19, 10, 0, 30);
    o.channels = 2;
    o.seconds = 100;  // 10:00:30 .. 10:02:10, split at 10:01:00 and 10:02:00
    o.width = 352;
    o.height = 288;
    o.pack_seconds = 60;
    recordings_ = new std::vector<mksample::Recording>;
    ok_ = mksample::make_sample(o, recordings_, &error_);
  }
  static void TearDownTestSuite() {
    delete recordings_;
    delete dir_;
  }
  static TempDir* dir_;
  static std::vector<mksample::Recording>* recordings_;
  static bool ok_;
  static std::string error_;
};
TempDir* SampleDisk::dir_ = nullptr;
std::vector<mksample::Recording>* SampleDisk::recordings_ = nullptr;
bool SampleDisk::ok_ = false;
std::string SampleDisk::error_;

TEST_F(SampleDisk, ManifestListsEveryRecordingSplitOnTheMinute) {
  ASSERT_TRUE(ok_) << error_;
  std::vector<mksample::Recording> manifest;
  ASSERT_TRUE(mksample::read_manifest(dir_->file("sample.img.manifest"), &manifest));
  ASSERT_EQ(manifest.size(), 6u);
  std::vector<std::string> names;
  for (size_t i = 0; i < manifest.size(); ++i) {
    EXPECT_EQ(manifest[i].path, (*recordings_)[i].path);
    EXPECT_EQ(manifest[i].sha256, (*recordings_)[i].sha256);
    EXPECT_EQ(manifest[i].length % 1024, 0u);
    RecordingPath p;
    ASSERT_TRUE(parse_recording_path(manifest[i].path.c_str(), &p)) << manifest[i].path;
    EXPECT_EQ(manifest[i].path.rfind("/mnt/idea0/2024-05-19/00", 0), 0u) << manifest[i].path;
    char span[32];
    std::snprintf(span, sizeof span, "%u:%02u.%02u-%02u.%02u", p.channel, p.start_minute, p.start_second,
                  p.end_minute, p.end_second);
    names.push_back(span);
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"0:00.30-01.00", "0:01.01-02.00", "0:02.01-02.10",
                                             "1:00.30-01.00", "1:01.01-02.00", "1:02.01-02.10"};
  EXPECT_EQ(names, expected);
}

TEST_F(SampleDisk, ImageAloneReadsBackAsTheManifestSays) {
  ASSERT_TRUE(ok_) << error_;
  const std::vector<Found> found = read_back(dir_->file("sample.img"));
  std::map<std::string, const Found*> by_path;
  for (const Found& f : found) by_path[f.path] = &f;
  ASSERT_EQ(by_path.size(), recordings_->size()) << "the listing holds exactly the manifest";
  for (const mksample::Recording& r : *recordings_) {
    auto it = by_path.find(r.path);
    ASSERT_NE(it, by_path.end()) << r.path;
    EXPECT_EQ(it->second->bytes.size(), r.length) << r.path;
    EXPECT_EQ(sha256_hex(it->second->bytes), r.sha256) << r.path;
  }
}

// The mount's own directory search lists each channel's recordings of the
// day, and CFSFile reads every one of them back as the manifest says.
TEST_F(SampleDisk, MountListsAndReadsEveryRecordingThroughCFSFile) {
  ASSERT_TRUE(ok_) << error_;
  MountedImage m(dir_->file("sample.img"));
  ASSERT_EQ(m.rc, 0);
  std::map<std::string, const mksample::Recording*> wanted;
  for (const mksample::Recording& r : *recordings_) wanted[r.path] = &r;
  // Listing first: a directory search must not be interleaved with opens,
  // which run searches of their own over the same merged section list.
  std::vector<std::pair<std::string, uint64_t>> listed;
  for (const char* folder : {"/mnt/idea0/2024-05-19/001/", "/mnt/idea0/2024-05-19/002/"}) {
    CFSFileFind find;
    bool more = find.FindFile((std::string(folder) + "*").c_str());
    ASSERT_TRUE(more) << folder;
    for (; more; more = find.FindNextFile()) {
      ASSERT_LT(listed.size(), 2 * recordings_->size()) << "the listing does not end";
      listed.emplace_back(folder + find.GetFileName(), find.GetLengthKB());
    }
  }
  for (const auto& [path, kb] : listed) {
    ASSERT_EQ(wanted.count(path), 1u) << "listed but not in the manifest: " << path;
    const mksample::Recording& r = *wanted[path];
    EXPECT_EQ(kb, r.length / 1024) << path;
    CFSFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead)) << path;
    ASSERT_EQ(f.GetLength(), r.length) << path;
    std::vector<uint8_t> bytes(r.length);
    ASSERT_EQ(f.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), r.length) << path;
    EXPECT_EQ(sha256_hex(bytes), r.sha256) << path;
    f.Close();
  }
  EXPECT_EQ(listed.size(), recordings_->size());
}

// The disk inspector, run on the image, lists exactly the manifest with
// exit 0 and nothing named on standard error (a disk the sample tool makes
// is sound), and prints every recording's bytes with the manifest's SHA-256.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST_F(SampleDisk, InspectorListsTheManifestAndCatsItsBytes) {
  ASSERT_TRUE(ok_) << error_;
  const std::string inspect = std::string(ORVANE_BINARY_DIR) + "/bin/recfs-inspect";
  if (::access(inspect.c_str(), X_OK) != 0) GTEST_SKIP() << "recfs-inspect is not built";
  const std::string env = "RECFS_DISKS='" + dir_->file("sample.img") + "' ";
  std::vector<std::string> listed, expected;
  int status = -1;
  std::istringstream lines(run(env + inspect + " list 2>'" + dir_->file("list.err") + "'", &status));
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  EXPECT_EQ(status, 0);
  std::ifstream said(dir_->file("list.err"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}), "") << "the sample disk is named";
  for (const mksample::Recording& r : *recordings_) {
    expected.push_back(r.path + "\t" + std::to_string(r.length));
    const std::string bytes = run(env + inspect + " cat '" + r.path + "' 2>/dev/null");
    EXPECT_EQ(sha256_hex(std::vector<uint8_t>(bytes.begin(), bytes.end())), r.sha256) << r.path;
  }
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// A word of the sample's descriptor damaged (its one partition's, at image
// byte 12,288): the index area moved past the end of the disk, or the
// write position below the reserved clusters.  The inspector names the
// partition and fails, where it listed nothing with exit 0.
TEST_F(SampleDisk, ADamagedDescriptorWordOfTheSampleIsNamed) {
  ASSERT_TRUE(ok_) << error_;
  const std::string inspect = std::string(ORVANE_BINARY_DIR) + "/bin/recfs-inspect";
  if (::access(inspect.c_str(), X_OK) != 0) GTEST_SKIP() << "recfs-inspect is not built";
  const struct {
    const char* what;
    off_t at;
    uint32_t value;
    const char* said;
  } cases[] = {
      {"index_off", 12'288 + 60, 0xFFFFFFFFu, "its descriptor is not valid (index_off 4294967295, its layout's "},
      {"current_cluster", 12'288 + 24, 1, "its descriptor does not agree with its partition (current_cluster lies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir_->file(std::string("damaged-") + c.what + ".img");
    ASSERT_EQ(std::system(("cp --sparse=always '" + dir_->file("sample.img") + "' '" + copy + "'").c_str()), 0);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint8_t bytes[4] = {uint8_t(c.value), uint8_t(c.value >> 8), uint8_t(c.value >> 16), uint8_t(c.value >> 24)};
    ASSERT_EQ(::pwrite(fd, bytes, 4, c.at), 4);
    ::close(fd);
    int status = -1;
    run("RECFS_DISKS='" + copy + "' " + inspect + " list 2>'" + copy + ".err'", &status);
    EXPECT_EQ(status, 1);
    std::ifstream said(copy + ".err");
    const std::string err(std::istreambuf_iterator<char>(said), {});
    EXPECT_EQ(err.rfind("recfs-inspect: partition 0 of " + copy + ": " + c.said, 0), 0u) << err;
  }
}

TEST_F(SampleDisk, RecordingsAreTheRecorderStreamWithPlayableVideo) {
  ASSERT_TRUE(ok_) << error_;
  const std::vector<Found> found = read_back(dir_->file("sample.img"));
  ASSERT_FALSE(found.empty());
  for (const Found& f : found) {
    RecordingPath p;
    ASSERT_TRUE(parse_recording_path(f.path.c_str(), &p));
    // Each recording opens with a key frame carrying its start time.
    ASSERT_GE(f.bytes.size(), 16u);
    EXPECT_EQ(f.bytes[0], 0);
    EXPECT_EQ(f.bytes[1], 0);
    EXPECT_EQ(f.bytes[2], 1);
    EXPECT_EQ(f.bytes[3], 0xFC);
    EXPECT_EQ(f.bytes[5], 25) << "frame rate byte";
    const uint32_t t = f.bytes[8] | f.bytes[9] << 8 | f.bytes[10] << 16 | static_cast<uint32_t>(f.bytes[11]) << 24;
    EXPECT_EQ(t, recording_path_start_time(p)) << f.path;
  }
  // The video of a whole recording, headers stripped, is H.264 of the chosen size.
  const std::vector<uint8_t> es = streamwriter::extractVideoElementaryStream(found[0].bytes.data(), found[0].bytes.size());
  ASSERT_FALSE(es.empty());
  const std::string path = dir_->file("video.h264");
  {
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(es.data()), static_cast<std::streamsize>(es.size()));
  }
  const Probe pr = probe_h264(path);
  ASSERT_TRUE(pr.ok);
  EXPECT_EQ(pr.codec, AV_CODEC_ID_H264);
  EXPECT_EQ(pr.width, 352);
  EXPECT_EQ(pr.height, 288);
}

// Pictures libavcodec decodes from an H.264 elementary stream, and whether
// any packet was refused.
struct Decoded {
  int pictures = 0;
  bool errors = false;
};
Decoded decode_h264(const std::vector<uint8_t>& es) {
  Decoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (!parser || !ctx || !pkt || !frame || avcodec_open2(ctx, codec, nullptr) < 0) {
    d.errors = true;
  } else {
    auto send = [&](const AVPacket* p) {
      if (avcodec_send_packet(ctx, p) < 0) d.errors = true;
      while (avcodec_receive_frame(ctx, frame) == 0) ++d.pictures;
    };
    // The parser holds the last picture back until it is called with no
    // bytes.
    const uint8_t* at = es.data();
    size_t left = es.size();
    for (bool flushed = false; !flushed;) {
      uint8_t* out = nullptr;
      int out_size = 0;
      const int used = av_parser_parse2(parser, ctx, &out, &out_size, left ? at : nullptr, static_cast<int>(left),
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) {
        d.errors = true;
        break;
      }
      flushed = left == 0 && out_size == 0;
      at += used;
      left -= static_cast<size_t>(used);
      if (out_size > 0) {
        pkt->data = out;
        pkt->size = out_size;
        send(pkt);
      }
    }
    send(nullptr);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_parser_close(parser);
  return d;
}

// --repeat-one-second: an hour and twenty seconds of two channels made from
// one encoded second each. The recordings split after their hour as always
// and read back as the manifest says; every second of them is a key frame with
// its own time, one second after the one before, and 24 other frames; the
// video decodes picture for picture.
TEST(RepeatedSecond, AnHourReadsBackWithEverySecondsTimeAndDecodes) {
  TempDir dir;
  mksample::Options o;
  o.image = dir.file("long.img");
  o.start = vyr_time_make(24, 5, 19, 10, 59, 50);
  o.channels = 2;
  o.seconds = 3600 + 20;  // 10:59:50 .. 12:00:09
  o.width = 352;
  o.height = 288;
  o.repeat_one_second = true;
  std::vector<mksample::Recording> recordings;
  std::string error;
  ASSERT_TRUE(mksample::make_sample(o, &recordings, &error)) << error;

  const std::vector<Found> found = read_back(o.image);
  ASSERT_EQ(found.size(), recordings.size());
  std::vector<std::string> spans;
  const Found* shortest = nullptr;
  for (const Found& f : found) {
    SCOPED_TRACE(f.path);
    RecordingPath p;
    std::string span;
    ASSERT_TRUE(span_of(f, recordings, &p, &span)) << "not in the manifest, or a path that does not parse";
    spans.push_back(span);

    streamfmt::FrameParser parser;
    parser.push(f.bytes.data(), f.bytes.size());
    streamfmt::Frame frame;
    PackedDateTime expected = recording_path_start_time(p);
    PackedDateTime last = 0;
    int keys = 0, others = -1, wrong_times = 0;
    bool every_second_whole = true;
    while (parser.next(&frame)) {
      if (frame.isKey()) {
        if (others >= 0 && others != 24) every_second_whole = false;
        if (frame.header.key.time != expected && wrong_times++ == 0)
          ADD_FAILURE() << "key frame " << keys << " carries " << frame.header.key.time << ", not " << expected;
        last = frame.header.key.time;
        expected = vyr_time_add(expected, 1);
        ++keys;
        others = 0;
      } else if (frame.isVideo()) {
        ++others;
      }
    }
    EXPECT_EQ(wrong_times, 0);
    EXPECT_EQ(others, 24);
    EXPECT_TRUE(every_second_whole);
    EXPECT_EQ(keys, vyr_time_seconds(last) - vyr_time_seconds(recording_path_start_time(p)) + 1);
    // A recording ends at its last second, or one second later when it
    // was closed rather than split.
    const int after_last = vyr_time_seconds(vyr_time_make(static_cast<uint8_t>(p.year - 2000), p.month, p.day,
                                                          p.end_hour, p.end_minute, p.end_second)) -
                           vyr_time_seconds(last);
    EXPECT_TRUE(after_last == 0 || after_last == 1) << after_last;
    if (!shortest || f.bytes.size() < shortest->bytes.size()) shortest = &f;
  }
  std::sort(spans.begin(), spans.end());
  const std::vector<std::string> expected = {"0 10.59.50-12.00.00", "0 12.00.01-12.00.10", "1 10.59.50-12.00.00",
                                             "1 12.00.01-12.00.10"};
  EXPECT_EQ(spans, expected);

  // Nine seconds, each the same group of pictures: 225 pictures.
  ASSERT_NE(shortest, nullptr);
  const Decoded d = decode_h264(streamwriter::extractVideoElementaryStream(shortest->bytes.data(), shortest->bytes.size()));
  EXPECT_FALSE(d.errors);
  EXPECT_EQ(d.pictures, 225);
}

// Channels of their own starts and lengths: each recording begins at its
// channel's first second, with that second's key frame, and ends after its
// last, one key frame a second in between; the image reads back as the
// manifest says.
TEST(ChannelSpans, EachChannelRecordsFromItsOwnStartForItsOwnLength) {
  TempDir dir;
  mksample::Options o;
  o.image = dir.file("spans.img");
  o.start = vyr_time_make(24, 5, 19, 10, 0, 0);
  o.width = 176;
  o.height = 144;
  o.spans = {{0, 12}, {1, 6}, {2, 8}, {0, 12}};
  o.channels = 4;
  o.seconds = 12;
  std::vector<mksample::Recording> recordings;
  std::string error;
  ASSERT_TRUE(mksample::make_sample(o, &recordings, &error)) << error;
  const std::vector<Found> found = read_back(o.image);
  ASSERT_EQ(found.size(), 4u);
  std::vector<std::string> spans;
  for (const Found& f : found) {
    SCOPED_TRACE(f.path);
    RecordingPath p;
    std::string span;
    ASSERT_TRUE(span_of(f, recordings, &p, &span)) << "not in the manifest, or a path that does not parse";
    spans.push_back(span);
    streamfmt::FrameParser parser;
    parser.push(f.bytes.data(), f.bytes.size());
    streamfmt::Frame frame;
    std::vector<PackedDateTime> keys;
    while (parser.next(&frame))
      if (frame.isKey()) keys.push_back(frame.header.key.time);
    const mksample::ChannelSpan& own = o.spans[p.channel];
    ASSERT_EQ(keys.size(), size_t(own.seconds));
    for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k], vyr_time_add(o.start, own.offset + int(k))) << k;
  }
  std::sort(spans.begin(), spans.end());
  const std::vector<std::string> expected = {"0 10.00.00-10.00.12", "1 10.00.01-10.00.07", "2 10.00.02-10.00.10",
                                             "3 10.00.00-10.00.12"};
  EXPECT_EQ(spans, expected);
}

// --pad-rate: channel 1 padded to 200000 bytes a second, channel 2 as
// encoded, whether every second is encoded or one is repeated. Every second
// of channel 1 (key frame to key frame) is then exactly that long, its
// frames parse as frames and its video decodes picture for picture; channel
// 2 keeps its own, far smaller, seconds.
TEST(PaddedChannels, EverySecondOfAPaddedChannelTakesItsRateAndStillDecodes) {
  constexpr uint64_t kRate = 200000;
  constexpr int kSeconds = 4;
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "one second repeated" : "every second encoded");
    TempDir dir;
    mksample::Options o;
    o.image = dir.file("padded.img");
    o.channels = 2;
    o.seconds = kSeconds;
    o.width = 176;
    o.height = 144;
    o.repeat_one_second = repeat;
    o.pad_rates = {kRate};
    std::vector<mksample::Recording> recordings;
    std::string error;
    ASSERT_TRUE(mksample::make_sample(o, &recordings, &error)) << error;
    const std::vector<Found> found = read_back(o.image);
    ASSERT_EQ(found.size(), 2u);
    for (const Found& f : found) {
      RecordingPath p;
      std::string span;
      ASSERT_TRUE(span_of(f, recordings, &p, &span));
      SCOPED_TRACE(span);
      streamfmt::FrameParser parser;
      parser.push(f.bytes.data(), f.bytes.size());
      streamfmt::Frame frame;
      std::vector<uint64_t> seconds;  // bytes from each key frame to the next
      int pictures = 0;
      while (parser.next(&frame)) {
        if (frame.isKey()) seconds.push_back(0);
        ASSERT_FALSE(seconds.empty());
        seconds.back() += frame.size;
        if (frame.isVideo()) ++pictures;
      }
      EXPECT_EQ(parser.stats().rejectedHeaders, 0u);
      ASSERT_EQ(seconds.size(), size_t(kSeconds));
      EXPECT_EQ(pictures, 25 * kSeconds);
      for (uint64_t bytes : seconds) {
        if (p.channel == 0)
          EXPECT_EQ(bytes, kRate);
        else
          EXPECT_LT(bytes, kRate / 4);
      }
      const Decoded d = decode_h264(streamwriter::extractVideoElementaryStream(f.bytes.data(), f.bytes.size()));
      EXPECT_FALSE(d.errors);
      EXPECT_EQ(d.pictures, 25 * kSeconds);
    }
  }
}

TEST(SampleCommandLine, OptionsAndRefusals) {
  auto parse = [](std::vector<const char*> args, mksample::Options* o, bool* help, std::string* err) {
    args.insert(args.begin(), "recfs-mksample");
    return mksample::parse_command_line(static_cast<int>(args.size()), args.data(), o, help, err);
  };
  mksample::Options o;
  bool help = false;
  std::string err;
  ASSERT_TRUE(parse({"--start", "2023-02-28 23:59:00", "--channels", "8", "--hours", "1", "--minutes", "30",
                     "--size", "352x288", "--pack-seconds", "600", "x.img"},
                    &o, &help, &err))
      << err;
  EXPECT_FALSE(help);
  EXPECT_EQ(o.start, vyr_time_make(23, 2, 28, 23, 59, 0));
  EXPECT_EQ(o.channels, 8);
  EXPECT_EQ(o.seconds, 5400);
  EXPECT_EQ(o.width, 352);
  EXPECT_EQ(o.height, 288);
  EXPECT_EQ(o.pack_seconds, 600u);
  EXPECT_EQ(o.image, "x.img");
  EXPECT_FALSE(o.force);
  EXPECT_FALSE(o.repeat_one_second);
  mksample::Options repeated;
  ASSERT_TRUE(parse({"--repeat-one-second", "--hours", "9", "x.img"}, &repeated, &help, &err)) << err;
  EXPECT_TRUE(repeated.repeat_one_second);
  EXPECT_EQ(repeated.seconds, 9 * 3600);
  for (const char* pack : {"60", "90", "119", "120"}) {
    mksample::Options p;
    EXPECT_TRUE(parse({"--pack-seconds", pack, "--start", "2024-05-19 10:00:30", "--force", "x.img"}, &p, &help, &err))
        << pack << ": " << err;
    EXPECT_TRUE(p.force);
  }
  mksample::Options whole;
  EXPECT_TRUE(parse({"--pack-seconds", "120", "x.img"}, &whole, &help, &err)) << err;
  mksample::Options spans;
  ASSERT_TRUE(parse({"--channel-spans", "0+300,1+180,2+240,0+300", "x.img"}, &spans, &help, &err)) << err;
  EXPECT_EQ(spans.channels, 4);
  EXPECT_EQ(spans.seconds, 300);
  ASSERT_EQ(spans.spans.size(), 4u);
  EXPECT_EQ(spans.spans[2].offset, 2);
  EXPECT_EQ(spans.spans[2].seconds, 240);
  mksample::Options padded;
  ASSERT_TRUE(parse({"--channels", "4", "--pad-rate", "1:500000,3:28000", "x.img"}, &padded, &help, &err)) << err;
  EXPECT_EQ(padded.pad_rates, (std::vector<uint64_t>{500000, 0, 28000}));

  mksample::Options h;
  ASSERT_TRUE(parse({"--help"}, &h, &help, &err));
  EXPECT_TRUE(help);
  const std::string text = mksample::usage_text("recfs-mksample");
  for (const char* opt : {"--start", "--channels", "--hours", "--minutes", "--size", "--manifest", "--help",
                          "--repeat-one-second", "--pad-rate"})
    EXPECT_NE(text.find(opt), std::string::npos) << opt;

  const std::vector<std::vector<const char*>> bad = {
      {"x.img", "--start", "2023-02-29"},  {"x.img", "--start", "1999-12-31"}, {"x.img", "--channels", "0"},
      {"x.img", "--channels", "65"},       {"x.img", "--size", "353x288"},     {"x.img", "--size", "8x8"},
      {"x.img", "--pack-seconds", "59"},   {"x.img", "--minutes", "0"},        {"x.img", "--bogus", "1"},
      {"x.img", "--channels"},             {"x.img", "--image-size-mb", "1024"},             {},                                 {"a.img", "b.img"},
      {"x.img", "--start", "2063-12-31 23:59:00", "--minutes", "5"},
      // Under two minutes the recorder would split the first recording after
      // its first second: refused up front for a start on the minute.
      {"x.img", "--pack-seconds", "60"},   {"x.img", "--pack-seconds", "119", "--start", "2024-05-19 10:01:00"},
      {"x.img", "--channel-spans", "0+0"}, {"x.img", "--channel-spans", "1"},  {"x.img", "--channel-spans", ""},
      {"x.img", "--channel-spans", "0+5", "--minutes", "1"},
      // A channel that is not recorded, channel 0, a rate whose frames would
      // outgrow what the readers take, no rate.
      {"x.img", "--channels", "2", "--pad-rate", "3:28000"}, {"x.img", "--pad-rate", "0:28000"},
      {"x.img", "--pad-rate", "1:10000001"},                  {"x.img", "--pad-rate", "1"},
      {"x.img", "--pad-rate", ""},
  };
  for (const auto& args : bad) {
    mksample::Options b;
    err.clear();
    EXPECT_FALSE(parse(args, &b, &help, &err)) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(err.empty());
  }
}

// An existing image or manifest is kept unless --force is given.
TEST(SampleDiskRefusals, KeepsAnExistingFileWithoutForce) {
  TempDir dir;
  for (const char* existing : {"sample.img", "sample.img.manifest"}) {
    SCOPED_TRACE(existing);
    ASSERT_TRUE(write_text(dir.file(existing), "kept"));
    mksample::Options o;
    o.image = dir.file("sample.img");
    o.seconds = 1;
    std::vector<mksample::Recording> recs;
    std::string err;
    EXPECT_FALSE(mksample::make_sample(o, &recs, &err));
    EXPECT_NE(err.find("give --force to replace it"), std::string::npos) << err;
    EXPECT_EQ(read_text(dir.file(existing)), "kept");
    ASSERT_EQ(::unlink(dir.file(existing).c_str()), 0);
  }
}

TEST(SampleDiskRefusals, NeverReplacesADevice) {
  TempDir dir;
  mksample::Options o;
  o.image = dir.file("dev");
  ASSERT_EQ(::symlink("/dev/null", o.image.c_str()), 0);
  o.seconds = 1;
  o.force = true;  // not even when asked to replace what is there
  std::vector<mksample::Recording> recs;
  std::string err;
  EXPECT_FALSE(mksample::make_sample(o, &recs, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

}  // namespace
