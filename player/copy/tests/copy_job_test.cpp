// The copy job without its dialogs: what a node collects, where each file
// goes, the KB counting, and single-file copies that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "player/copy/copy_job.h"
#include "player/panel/tests/panel_test_support.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/tests/support/failing_reads.h"

namespace {

namespace fs = std::filesystem;

// The trailing-slash target and the plain one must give the same path. The root target must give
// the same subtree with nothing before it.
TEST(CopyDestination, KeepsTheRecordersFoldersBelowTheTarget) {
  const std::string src = "/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264";
  struct Case {
    std::string target;
    std::string dest;
  } cases[] = {
      {"/home/me/Copy", "/home/me/Copy/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"},
      {"/home/me/Copy/", "/home/me/Copy/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"},
      {"/", "/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> folders;
    EXPECT_EQ(copy_destination(c.target, src, &folders), c.dest) << c.target;
    // For the "/" case the base is empty, so the expected folders start at "/idea0".
    const std::string base = c.dest.substr(0, c.dest.find("/idea0"));
    // The folders come in creation order, parent first.
    EXPECT_EQ(folders, (std::vector<std::string>{base + "/idea0", base + "/idea0/2014-05-19",
                                                 base + "/idea0/2014-05-19/003"}));
  }
  std::vector<std::string> folders;
  // A source without "/ide" lands directly in the target and leaves the folder list empty.
  EXPECT_EQ(copy_destination("/t", "/home/x/clip.h264", &folders), "/t/clip.h264");
  EXPECT_TRUE(folders.empty());
  EXPECT_EQ(copy_converted_name("/t/a.h264", ".avi"), "/t/a.avi");
  EXPECT_EQ(copy_converted_name("/t/a.h264.x", ".mp4"), "/t/a.h264.x.mp4");
  EXPECT_EQ(copy_status_text(5998, 6000), "5998/6000 KB");
}

// Builds recordings straight in the mount's host folder, so their sizes are exact.
class CopyJob : public panel_test::ProgramFixture {
 protected:
  // A recording of exactly `bytes` on the mount (sparse).
  std::string sized(unsigned channel_folder, const char* day, const char* name, off_t bytes) {
    const std::string path = std::string("/mnt/idea0/") + day + "/" + panel_channel(channel_folder) + "/" + name;
    const std::string host = mount_->HostPath(path);
    fs::create_directories(fs::path(host).parent_path());
    std::FILE* f = std::fopen(host.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fclose(f);
    // Truncating an empty file gives the exact size without writing data, so multi-megabyte sizes
    // stay cheap.
    EXPECT_EQ(::truncate(host.c_str(), bytes), 0);
    return path;
  }
  static std::string panel_channel(unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03u", c);
    return buf;
  }
};

TEST_F(CopyJob, FolderSearchesTakeFilesOf3000KbAndMoreARecordingNodeAnySize) {
  // One byte under 3000 KB, so folder searches drop it, while big at exactly 3000 KB is taken.
  const std::string small = sized(3, "2014-05-19", "10.00.00-10.10.00[R][@10][0].h264", 2999 * 1024 + 1023);
  const std::string big = sized(3, "2014-05-19", "11.00.00-11.10.00[R][@20][0].h264", 3000 * 1024);
  // Channel 32 is the last folder a day search covers.
  const std::string ch32 = sized(32, "2014-05-19", "12.00.00-12.10.00[R][@30][0].h264", 4000 * 1024);
  const std::string other_day = sized(3, "2014-05-20", "09.00.00-09.10.00[R][@40][0].h264", 5000 * 1024);
  // Below the minimum, so only the level-4 node picks it up.
  const std::string tiny = sized(3, "2014-05-19", "13.00.00-13.00.20[R][@50][0].h264", 250 * 1024 + 100);
  auto cal = std::make_unique<RecordCalendar>();
  // With no day marked, a partition search finds nothing.
  record_calendar_clear(cal.get());

  COPY_FILE_JOB channel;
  collect_copy_job(3, "idea0/2014-05-19/003", *cal, &channel);
  EXPECT_EQ(channel.paths, std::vector<std::string>{big});
  EXPECT_EQ(channel.sizes, std::vector<int32_t>{3000});

  COPY_FILE_JOB day;
  collect_copy_job(2, "idea0/2014-05-19", *cal, &day);
  // Day order follows the channel loop: channel 3 before channel 32.
  EXPECT_EQ(day.paths, (std::vector<std::string>{big, ch32}));  // channels 1 to 32 in order

  COPY_FILE_JOB one;
  // substr(5) strips "/mnt/" because level 4 puts it back; 250*1024+100 bytes shifted by 10 gives
  // 250.
  collect_copy_job(4, tiny.substr(5), *cal, &one);
  EXPECT_EQ(one.paths, std::vector<std::string>{tiny});
  EXPECT_EQ(one.sizes, std::vector<int32_t>{250});

  // A partition: the days the calendar marks, nothing else.
  COPY_FILE_JOB partition;
  collect_copy_job(1, "idea0", *cal, &partition);
  EXPECT_TRUE(partition.paths.empty());
  // Indices are year-2000, month-1 and day-1, so [20][4][19] is 2020-05-20, which has no files,
  // and [14][4][19] is 2014-05-20.
  cal->days[0][20][4][19] = 1u << 2;  // 2020-05-20 has nothing on the mount
  cal->days[0][14][4][19] = 1u << 2;  // 2014-05-20
  cal->partition_mask = 1;
  // The job was still empty from the first call, and the empty 2020 search adds nothing, so only
  // other_day appears.
  collect_copy_job(1, "idea0", *cal, &partition);
  EXPECT_EQ(partition.paths, std::vector<std::string>{other_day});

  // Paths that do not read give nothing.
  COPY_FILE_JOB none;
  // Only three fields parse here; "nothing" has no "ide"; the absent file cannot be opened.
  collect_copy_job(2, "idea0/2014-05", *cal, &none);
  collect_copy_job(3, "nothing", *cal, &none);
  collect_copy_job(4, "idea0/2014-05-19/003/absent.h264", *cal, &none);
  EXPECT_TRUE(none.paths.empty());
}

TEST_F(CopyJob, CountsEachChunkInWholeKilobytes) {
  // 70000 bytes split as 32768+32768+4464.
  const std::string src = sized(1, "2021-02-02", "10.00.00-10.01.00[R][@1][0].h264", 70000);
  const std::string dst = folder("out") + "/a/b/c.h264";
  std::vector<uint32_t> chunks;
  int64_t kb = 0;
  ASSERT_EQ(copy_one_file(src, dst, [&](uint32_t n) { chunks.push_back(n); kb += n / 1024; }, nullptr),
            CopyOutcome::kOk);
  EXPECT_EQ(chunks, (std::vector<uint32_t>{32768, 32768, 4464}));
  // Whole KB per chunk: 32+32+4 gives 68.
  EXPECT_EQ(kb, 68);
  EXPECT_EQ(fs::file_size(dst), 70000u);
}

TEST_F(CopyJob, AFailedReadKeepsWhatWasReadAndOtherFailuresLeaveNoFile) {
  const auto rec = add_recording(0, vyr_time_make(21, 2, 2, 10, 0, 0), 20);
  ASSERT_GT(rec.bytes.size(), 3u * kCopyChunk);
  const std::string out = folder("out");
  {
    // A read that fails ends the file's copy as if the file ended there.
    FailingReads failing(2 * kCopyChunk);
    CopyRead read;
    EXPECT_EQ(copy_one_file(rec.path, out + "/r.h264", nullptr, nullptr, &read), CopyOutcome::kPartial);
    EXPECT_EQ(read.copied, 2u * kCopyChunk);
    EXPECT_EQ(read.length, rec.bytes.size());
    // Nothing read at all: nothing is kept.
    EXPECT_EQ(copy_one_file(rec.path, out + "/n.h264", nullptr, nullptr, &read), CopyOutcome::kReadFailed);
    EXPECT_EQ(read.copied, 0u);
  }
  EXPECT_EQ(orvane_test::read_text(out + "/r.h264"),
            std::string(rec.bytes.begin(), rec.bytes.begin() + 2 * kCopyChunk));
  EXPECT_FALSE(fs::exists(out + "/n.h264"));
  // A missing source fails at open, before the destination is created.
  EXPECT_EQ(copy_one_file("/mnt/idea1/2021-02-02/001/absent.h264", out + "/s.h264", nullptr, nullptr),
            CopyOutcome::kSourceOpenFailed);
  EXPECT_FALSE(fs::exists(out + "/s.h264"));
  // A destination below a file cannot be created.
  orvane_test::write_text(out + "/file", "x");
  // The parent path is a file, so the folder creation fails.
  EXPECT_EQ(copy_one_file(rec.path, out + "/file/d.h264", nullptr, nullptr), CopyOutcome::kDestinationFailed);
  std::atomic<bool> cancel{true};
  // A cancel flag set before the start still lets one chunk through, and then the destination is
  // removed.
  EXPECT_EQ(copy_one_file(rec.path, out + "/c.h264", nullptr, &cancel), CopyOutcome::kCancelled);
  EXPECT_FALSE(fs::exists(out + "/c.h264"));
  ASSERT_EQ(copy_one_file(rec.path, out + "/ok.h264", nullptr, nullptr), CopyOutcome::kOk);
  EXPECT_EQ(orvane_test::read_text(out + "/ok.h264"), std::string(rec.bytes.begin(), rec.bytes.end()));
}

}  // namespace
