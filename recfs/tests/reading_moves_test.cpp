// Time moves inside a recording, the user data of a file through its
// handle, the user-data listing, the retention limit with the automatic
// deletion (which changes only the cache and the host's overlay), and the
// diagnostic listings: recordings, handles, one cluster (also copied to a
// file) and clusters whose index disagrees with their directory item.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "recfs/src/dir/dir_area.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/adapt/file_dump.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/part/drivers_dump.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/ud/ud_ring.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 64;
constexpr uint16_t kEndLength = 10;
const uint32_t kStart = packed_time(2014, 5, 6, 10, 0, 0);

class MovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    rev_ = p.layout().rev_clus;
    // Three clusters of 10 seconds each; a second recording with user data
    // in ring item 1, a third (type 3, channel 1) with a card of kind 1.
    p.recording({.first_cluster = rev_, .clusters = 3, .channel = 0, .start_time = kStart,
                 .end_time = packed_time_add(kStart, 30), .end_length = kEndLength})
        .recording({.first_cluster = rev_ + 3, .clusters = 1, .channel = 1, .alarm = 3,
                    .start_time = packed_time_add(kStart, 40), .end_time = packed_time_add(kStart, 50),
                    .end_length = 4, .up_cluster_no = 1})
        .recording({.first_cluster = rev_ + 4, .clusters = 1, .channel = 1, .alarm = 3,
                    .start_time = packed_time_add(kStart, 60), .end_time = packed_time_add(kStart, 70),
                    .end_length = 4, .up_cluster_no = 2})
        .ud_item({.index = 1, .card = "11112222333344445555", .kind = 1, .first_cluster = rev_ + 3})
        .ud_item({.index = 2, .card = "99998888777766665555", .kind = 1, .first_cluster = rev_ + 4})
        .desc_u32(desc::ud_last_item, 3);
    env_.add(img, "moves.img");
    ASSERT_EQ(0, env_.start());
    ASSERT_EQ(0, vyr_file_open(&h_));
    ASSERT_EQ(0, vyr_file_goto_clus(h_, 0, 0, rev_));
  }
  void TearDown() override { vyr_file_close(h_); }

  uint32_t tell() {
    uint32_t pos = 0;
    EXPECT_EQ(0, vyr_file_tell_sector(h_, &pos));
    return pos;
  }

  MountingEnv env_;
  uint32_t rev_ = 0;
  VyrHandle h_ = VYR_NO_HANDLE;
};

TEST_F(MovesTest, TimeMovesClampToTheFileAndRoundToSixteenSectors) {
  PackedDateTime start = 0, end = 0;
  uint32_t kb = 0;
  ASSERT_EQ(0, vyr_get_file_info2(h_, &start, &end, &kb));
  EXPECT_EQ(kStart, start);
  EXPECT_EQ((2 * kSpc + kEndLength) / 2, kb);

  ASSERT_EQ(0, vyr_file_moveto_time(h_, packed_time_add(kStart, -60)));
  EXPECT_EQ(0u, tell());
  ASSERT_EQ(0, vyr_file_moveto_time(h_, packed_time_add(kStart, 3600)));
  EXPECT_EQ(2 * kb, tell());
  // 15 s in: 5 s into the second cluster of 10 s, 32 of its 64 sectors.
  ASSERT_EQ(0, vyr_file_moveto_time(h_, packed_time_add(kStart, 15)));
  EXPECT_EQ(rev_ + 1, vyr_handle_record(h_)->cur_cluster);
  EXPECT_EQ(kSpc + 32, tell());
  // 13 s in: 19.2 sectors, rounded down to 16.
  ASSERT_EQ(0, vyr_file_moveto_time(h_, packed_time_add(kStart, 13)));
  EXPECT_EQ(kSpc + 16, tell());

  PackedDateTime cluster_start = 0;
  uint32_t span_ms = 0, offset = 0;
  ASSERT_EQ(0, vyr_file_moveto_len(h_, 0));
  ASSERT_EQ(0, vyr_get_file_pos(h_, &cluster_start, &span_ms, &offset));
  EXPECT_EQ(kStart, cluster_start);
  EXPECT_EQ(10000u, span_ms);  // up to the next cluster's start, not the whole file's end
  // Seconds at the first item's rate: its 30 s over item_num 2 clusters,
  // 15 s per 64 sectors, so 10 s are 42 sectors.
  EXPECT_EQ(0, vyr_file_move_second(h_, 0, 10));
  EXPECT_EQ(42u, tell());
}

TEST_F(MovesTest, UserDataOfTheFile) {
  uint8_t ud[VYR_USER_DATA_SIZE] = {};
  EXPECT_EQ(VYR_ERR_NO_UD, fs_get_user_data(h_, ud));  // no ring index in its first item
  ASSERT_EQ(0, vyr_file_goto_clus(h_, 0, 0, rev_ + 3));
  ASSERT_EQ(0, fs_get_user_data(h_, ud));
  EXPECT_EQ(0x11, ud[0]);
  EXPECT_EQ(0x55, ud[9]);
  EXPECT_EQ(1, ud[10]);
  // Reading handles do not store user data.
  EXPECT_EQ(0, fs_set_user_data(h_, ud));
}

TEST_F(MovesTest, UserDataListingMatchesCards) {
  const uint32_t day = packed_time(2014, 5, 6), next_day = packed_time(2014, 5, 7);
  auto run = [&](const char* digits) {
    uint8_t rec[VYR_UD_RECORD_SIZE] = {};
    for (int k = 0; k < 20; ++k) {
      const char ch = digits[k];
      const uint8_t v = static_cast<uint8_t>(ch == 'f' ? 15 : ch - '0');
      rec[k / 2] |= (k & 1) ? static_cast<uint8_t>(v << 4) : v;
    }
    rec[10] = 1;  // card kind: also the channel listed
    std::vector<VyrFileInfo> out(8);
    uint32_t count = 8;
    testing::internal::CaptureStdout();
    const int rc = fs_file_ud_list_ex(day, next_day, rec, 1, &count, out.data());
    testing::internal::GetCapturedStdout();
    std::vector<uint32_t> firsts;
    for (uint32_t i = 0; i < count; ++i) firsts.push_back(out[i].first_cluster_no);
    EXPECT_EQ(rc == 0, count > 0);
    return firsts;
  };
  EXPECT_EQ(std::vector<uint32_t>{rev_ + 4}, run("99998888777766665555"));
  EXPECT_EQ(std::vector<uint32_t>{rev_ + 3}, run("1111ffffffffffffffff"));
  EXPECT_EQ((std::vector<uint32_t>{rev_ + 3, rev_ + 4}), run("ffffffffffffffffffff"));  // no filter
  EXPECT_EQ(std::vector<uint32_t>{}, run("00000000000000000000"));
}

TEST_F(MovesTest, ListingsPrintTheRecordings) {
  testing::internal::CaptureStdout();
  dump_driver_files(0, 0);
  const uint32_t last = dump_files_from(0, 0, rev_ - 1, 2);
  dump_work_driver_info();
  dump_cluster(0, 0, rev_ + 3);
  const std::string out = testing::internal::GetCapturedStdout();
  char relation[64];
  snprintf(relation, sizeof relation, "relation  | [FC %6u] [UC %6u] [DC %6u]\n", rev_ + 3, 1u, 0u);
  EXPECT_NE(std::string::npos, out.find(relation)) << out;
  EXPECT_NE(std::string::npos, out.find("index_flag| [CH 1] [FLAG 2]\n"));
  EXPECT_EQ(rev_ + 3, last);
  EXPECT_NE(std::string::npos, out.find("CardNO: 01 5555444433332222111"));  // the card of the second recording
  EXPECT_NE(std::string::npos, out.find("/mnt/idea0/2014-05-06/001/10.00.00-10.00.30[R][@" +
                                        [&] { char b[16]; snprintf(b, sizeof b, "%x", rev_); return std::string(b); }() +
                                        "][0].h264,       69 KB\n"));
  EXPECT_NE(std::string::npos, out.find("work driver info:\n"));
}

TEST_F(MovesTest, HandleListingsShowTheFieldsOfTheOpenHandles) {
  ASSERT_EQ(0, vyr_file_moveto_time(h_, packed_time_add(kStart, 15)));  // second cluster, sector 32
  VyrHandle other = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&other));
  ASSERT_EQ(0, vyr_file_goto_clus(other, 0, 0, rev_ + 3));  // channel 1
  const long mine = vyr_handle_record(h_) - g_file_handles;
  const long theirs = vyr_handle_record(other) - g_file_handles;

  testing::internal::CaptureStdout();
  dump_file_handles();
  dump_file_handle(h_);
  const std::string out = testing::internal::GetCapturedStdout();
  char row[64];
  std::string table;
  for (long i = 0; i < VYR_FILE_HANDLES; ++i) {
    if (i != mine && i != theirs) continue;
    snprintf(row, sizeof row, "%2ld channel:%d file_flag:2\n", i, i == mine ? 0 : 1);
    table += row;
  }
  char handle[512];
  snprintf(handle, sizeof handle,
           "dev:0\nalarm:0,channel:0,StreamType:0\nfirst_cluster:%u,cur_cluster:%u,up_cluster:%u\n"
           "cur_offset:32,curr_clus_num:1,",
           rev_, rev_ + 1, rev_);
  EXPECT_EQ(0u, out.find(table + handle)) << out;  // only the two handles in use are listed
  EXPECT_NE(std::string::npos, out.find("\nfile_flag:2\ncur_dir_info.first_cluster_no:")) << out;
  EXPECT_NE(std::string::npos, out.find("VYR: 2014-05-06 10:00:10\n")) << "the start of the second cluster\n" << out;

  // A closed handle is no longer listed, and its fields are not shown.
  ASSERT_EQ(0, vyr_file_close(other));
  testing::internal::CaptureStdout();
  dump_file_handles();
  dump_file_handle(other);
  const std::string after = testing::internal::GetCapturedStdout();
  snprintf(row, sizeof row, "%2ld channel:0 file_flag:2\n", mine);
  EXPECT_EQ(0u, after.find(std::string(row) + "INVALID HANDLE: ")) << after;
  EXPECT_EQ(std::string::npos, after.find("dev:")) << after;
}

TEST_F(MovesTest, ClusterCopiedToAFileHoldsTheClustersBytes) {
  orvane_test::TempDir out_dir("recfs-cluster-copy");
  const std::string path = out_dir.file("cluster.bin");
  testing::internal::CaptureStdout();
  const int rc = dump_cluster_to_file(0, 0, rev_ + 1, path.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, rc) << out;
  EXPECT_NE(std::string::npos, out.find("clust:" + std::to_string(rev_ + 1) + " write to file:" + path + "\n")) << out;
  EXPECT_NE(std::string::npos, out.find("index_flag| [CH 0] [FLAG 0]\n")) << out;
  const std::vector<uint8_t> bytes = read_file(path);
  ASSERT_EQ(size_t{kSpc} * kSectorSize, bytes.size());
  for (uint32_t k = 0; k < kSpc; ++k) {
    const SectorBytes want = expected_data_sector(0, rev_ + 1, k);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + size_t{k} * kSectorSize)) << "sector " << k;
  }

  // Refusals: no file is made for them.
  const uint32_t total = get_pdp(0, 0)->total_clus;
  struct Refusal {
    const char* what;
    int part;
    uint32_t cluster;
    std::string path;
  };
  const Refusal refusals[] = {
      {"cluster past the data area", 0, total, out_dir.file("past.bin")},
      {"partition not mounted", 3, rev_, out_dir.file("unmounted.bin")},
      {"folder missing", 0, rev_, out_dir.file("no/such/folder.bin")},
  };
  for (const Refusal& r : refusals) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(VYR_ERR_FAIL, dump_cluster_to_file(0, r.part, r.cluster, r.path.c_str())) << r.what;
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(r.path)) << r.what;
  }
  EXPECT_EQ(VYR_ERR_FAIL, dump_cluster_to_file(0, 0, rev_, nullptr));
  EXPECT_TRUE(env_.images_untouched());
  EXPECT_TRUE(env_.images_open_read_only());
}

// Clusters whose index byte names another channel than their directory item,
// listed in cluster order, at most n of them.
TEST(IndexMismatchTest, ListsTheClustersWhoseIndexNamesAnotherChannel) {
  MountingEnv env;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 3, .channel = 0, .start_time = kStart,
               .end_time = packed_time_add(kStart, 30), .end_length = kEndLength})
      .recording({.first_cluster = rev + 3, .clusters = 2, .channel = 1, .start_time = packed_time_add(kStart, 40),
                  .end_time = packed_time_add(kStart, 60), .end_length = kEndLength});
  const struct {
    uint32_t cluster;
    uint8_t index;
  } pokes[] = {
      {rev + 1, (4 << 2) | 0},  // channel 4 instead of 0
      {rev + 2, (0 << 2) | 2},  // same channel, another flag: not a mismatch
      {rev + 4, (2 << 2) | 0},  // channel 2 instead of 1
  };
  for (const auto& k : pokes) img.put(p.layout().index_off + k.cluster / 512, k.cluster % 512, &k.index, 1);
  env.add(img, "mismatch.img");
  ASSERT_EQ(0, env.start());

  auto listed = [](int part, uint32_t n) {
    testing::internal::CaptureStdout();
    dump_index_mismatch(0, part, n);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<uint32_t> clusters;
    for (size_t at = out.find("|  0|   0|"); at != std::string::npos; at = out.find("|  0|   0|", at + 1))
      clusters.push_back(static_cast<uint32_t>(std::stoul(out.substr(at + 10, 8))));
    return std::make_pair(out, clusters);
  };
  const auto [out, all] = listed(0, 10);
  EXPECT_EQ(0u, out.find("|dev|part|clus_no |chann| T|AV|")) << out;
  EXPECT_EQ((std::vector<uint32_t>{rev + 1, rev + 4}), all) << out;
  char row[80];
  // The row shows the cluster's own directory item: channel 1 (shown from 1
  // up), its ten seconds of the recording.
  snprintf(row, sizeof row, "|  0|   0|%8u|%5u| 0| 1|14-05-06 10:00:50|14-05-06 10:01:00|", rev + 4, 2u);
  EXPECT_NE(std::string::npos, out.find(row)) << out;
  EXPECT_EQ(std::vector<uint32_t>{rev + 1}, listed(0, 1).second);
  EXPECT_EQ("", listed(1, 10).first);  // not mounted: nothing
  EXPECT_TRUE(env.images_untouched());
}

// The retention limit against the real clock: recordings 10 days and 1 day
// old, limit 5 days.
TEST(RetentionTest, AutoDeleteClearsOnlyRecordingsPastTheLimit) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  PackedDateTime now = 0;
  vyr_local_time(&now);
  const PackedDateTime old_start = vyr_time_add(now, -10 * 86400), new_start = vyr_time_add(now, -86400);
  MountingEnv env;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, 8);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 2, .channel = 0, .start_time = old_start,
               .end_time = vyr_time_add(old_start, 60), .end_length = 8})
      .recording({.first_cluster = rev + 2, .clusters = 2, .channel = 0, .start_time = new_start,
                  .end_time = vyr_time_add(new_start, 60), .end_length = 8});
  env.add(img, "retention.img");
  ASSERT_EQ(0, env.start());

  vyr_auto_delete_file();  // limit 0: nothing happens
  VyrPdp* d = get_pdp(0, 0);
  VyrDirItem it;
  ASSERT_EQ(0, get_dir_item_info(d, rev, &it));
  EXPECT_EQ(VYR_DIR_FLAG_NEW, it.dir_flag);

  set_retention_limit(5 * 86400);
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  testing::internal::CaptureStdout();
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_goto_clus(h, 0, 0, rev));  // too old to be found
  EXPECT_EQ(0, vyr_file_goto_clus(h, 0, 0, rev + 2));
  vyr_file_close(h);
  vyr_auto_delete_file();
  const std::string out = testing::internal::GetCapturedStdout();
  set_retention_limit(0);

  EXPECT_NE(std::string::npos, out.find("vyr_auto_delete_file_start\nDeleteFileTime:"));
  for (uint32_t c : {rev, rev + 1}) {
    ASSERT_EQ(0, get_dir_item_info(d, c, &it));
    EXPECT_EQ(0, it.dir_flag) << c;
    EXPECT_EQ(0u, it.first_cluster_no) << c;
  }
  ASSERT_EQ(0, get_dir_item_info(d, rev + 2, &it));
  EXPECT_EQ(VYR_DIR_FLAG_NEW, it.dir_flag);
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
