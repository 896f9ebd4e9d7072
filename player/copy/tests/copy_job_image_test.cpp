// The copy of one file from a built recorder image: the bytes, the chunks
// and their KB count as the progress shows them, the image left as it was,
// a disk that fails in the middle of a recording, and a recording whose
// chain ends before its length.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/copy/copy_job.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 400'000;
constexpr uint32_t kSpc = 64;  // 32 KiB clusters

class CopyJobImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DiskImage d(kPart);
    d.version();
    PartitionSpec& p = d.partition(0, 0, kPart, kSpc);
    const uint32_t c = p.layout().rev_clus;
    // 9 clusters, every other one, and 40 sectors in the last: the stream
    // is 8 x 32 KiB + 50 KiB long.
    // The clusters in between belong to another channel's recording.
    std::vector<uint32_t> between;
    for (uint32_t i = 0; i < 9; ++i) {
      chain_.push_back(c + 2 * i);
      between.push_back(c + 2 * i + 1);
    }
    p.recording({.chain = chain_, .channel = 0, .start_time = packed_time(2014, 5, 19, 10, 0, 0),
                 .end_time = packed_time(2014, 5, 19, 10, 30, 0), .end_length = 40});
    p.recording({.chain = between, .channel = 1, .start_time = packed_time(2014, 5, 19, 10, 0, 0),
                 .end_time = packed_time(2014, 5, 19, 10, 30, 0), .end_length = kSpc});
    damage(d, p);
    for (uint32_t k = 0; k < chain_.size(); ++k)
      for (uint32_t s = 0; s < (k + 1 < chain_.size() ? kSpc : 40); ++s) {
        SectorBytes b = expected_data_sector(p.start(), chain_[k], s);
        stream_.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    first_sector_ = p.cluster_sector(0);
    image_ = env_.add(d, "d0.img");
    ASSERT_EQ(0, env_.start());
    mount_ops("/mnt", &vyr_fs_ops);
    char name[96];
    std::snprintf(name, sizeof name, "/mnt/idea0/2014-05-19/001/10.00.00-10.30.00[R][@%x][0].h264", chain_[0]);
    source_ = name;
    out_ = env_.dir() + "/out";
  }
  void TearDown() override {
    mount_ops("/mnt", nullptr);
    EXPECT_TRUE(env_.images_untouched());
  }
  // Bytes of the image changed before it is written.
  virtual void damage(DiskImage&, const PartitionSpec&) {}

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  MountingEnv env_;
  std::vector<uint32_t> chain_;
  std::string stream_, image_, source_, out_;
  uint64_t first_sector_ = 0;
};

TEST_F(CopyJobImage, CopiesTheRecordingInChunksAndLeavesTheImageAsItWas) {
  ASSERT_EQ(stream_.size(), 8u * 32768 + 40 * 512);
  std::vector<uint32_t> chunks;
  int64_t kb = 0;
  const std::string dest = out_ + "/idea0/r.h264";
  ASSERT_EQ(copy_one_file(source_, dest, [&](uint32_t n) { chunks.push_back(n); kb += n / 1024; }, nullptr),
            CopyOutcome::kOk);
  EXPECT_EQ(chunks, (std::vector<uint32_t>{32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 20480}));
  EXPECT_EQ(kb, 8 * 32 + 20);
  EXPECT_TRUE(slurp(dest) == stream_);
}

TEST_F(CopyJobImage, ADiskThatFailsInTheMiddleKeepsTheBytesBeforeTheFailure) {
  // The disk's descriptor comes to read a copy of the image that ends in the
  // fourth cluster of the recording; the image itself stays as it is.
  const uint64_t cut = (first_sector_ + uint64_t(chain_[3]) * kSpc) * 512 + 4096;
  auto shortened = std::make_unique<ShortenedDisk>(0, image_, cut, env_.dir() + "/short.img");
  ASSERT_TRUE(shortened->ok());
  std::vector<uint32_t> chunks;
  CopyRead read;
  const std::string dest = out_ + "/r.h264";
  const CopyOutcome outcome =
      copy_one_file(source_, dest, [&](uint32_t n) { chunks.push_back(n); }, nullptr, &read);
  shortened.reset();
  EXPECT_EQ(outcome, CopyOutcome::kPartial);
  // What lies before the unreadable cluster is kept, equal to the disk's bytes.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(chunks.begin(), chunks.begin() + 3), (std::vector<uint32_t>{32768, 32768, 32768}));
  const std::string kept = slurp(dest);
  EXPECT_GE(kept.size(), 3u * 32768);
  EXPECT_LT(kept.size(), stream_.size());
  EXPECT_TRUE(kept == stream_.substr(0, kept.size()));
  EXPECT_EQ(read.copied, kept.size());
  EXPECT_EQ(read.length, stream_.size());
}

// The recording's chain ends in its fifth cluster, as a damaged
// continuation item makes it: the copy keeps the bytes before the end and
// says it is partial, with nothing in it that is not the recording's.
struct ChainDamage {
  const char* name;
  unsigned offset, size;  // bytes of the fifth cluster's item set to 0xFF
  size_t kept_clusters;
};

class CopyJobDamagedChain : public CopyJobImage, public ::testing::WithParamInterface<ChainDamage> {
 protected:
  void damage(DiskImage& d, const PartitionSpec& p) override {
    std::vector<uint8_t> ff(GetParam().size, 0xFF);
    const uint32_t c = chain_[4];
    d.put(p.layout().dir_off + c / 16, (c % 16) * 32 + GetParam().offset, ff.data(), ff.size());
  }
};

TEST_P(CopyJobDamagedChain, KeepsTheBytesBeforeTheChainEnds) {
  CopyRead read;
  const std::string dest = out_ + "/r.h264";
  EXPECT_EQ(copy_one_file(source_, dest, nullptr, nullptr, &read), CopyOutcome::kPartial);
  const std::string kept = slurp(dest);
  EXPECT_EQ(kept.size(), GetParam().kept_clusters * 32768);
  EXPECT_TRUE(kept == stream_.substr(0, kept.size()));
  EXPECT_EQ(read.copied, kept.size());
  EXPECT_EQ(read.length, stream_.size());
}

INSTANTIATE_TEST_SUITE_P(Damage, CopyJobDamagedChain,
                         ::testing::Values(ChainDamage{"ItsDownPointerEndsTheRecording", 8, 4, 5},
                                           ChainDamage{"AllFF", 0, 32, 4}),
                         [](const ::testing::TestParamInfo<ChainDamage>& i) { return std::string(i.param.name); });

TEST_F(CopyJobImage, ACopyGetsTheModeOfTheUsersOtherFiles) {
  const mode_t mask = ::umask(027);
  const std::string dest = out_ + "/m.h264";
  const CopyOutcome outcome = copy_one_file(source_, dest, nullptr, nullptr);
  ::umask(mask);
  ASSERT_EQ(outcome, CopyOutcome::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask, as a snapshot
}

}  // namespace
