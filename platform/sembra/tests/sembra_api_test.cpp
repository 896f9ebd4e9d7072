// The sembra_* functions, the ordinal table, and the recording fake.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/sembra/tests/sembra_support.h"
#include "platform/sembra/tests/support/fake_sembra.h"
#include "platform/sembra/library.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/video_surface.h"

namespace {

// Installs an instance for one test and restores the previous one.
class Installed {
 public:
  // sembra_install returns the instance it replaces, which the destructor puts back.
  explicit Installed(Sembra* s) : previous_(sembra_install(s)) {}
  ~Installed() { sembra_install(previous_); }

 private:
  Sembra* previous_;
};

}  // namespace

// Each ordinal in this list must have a name, no two may share one, and the count must match
// kSembraOrdinalCount.
TEST(SembraApi, EveryOrdinalTheProgramsCallHasAName) {
  const int called[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 17, 18, 19, 24, 33, 36, 40,
                        41, 46, 47, 49, 50, 52, 56, 61, 70, 71, 82, 83, 84, 91, 95, 98, 102};
  std::set<std::string> names;
  for (int o : called) {
    const char* name = sembra_ordinal_name(o);
    ASSERT_NE(name, nullptr) << o;
    names.insert(name);
  }
  // The set drops repeated names, so an equal size means every name is different.
  EXPECT_EQ(names.size(), std::size(called));  // one name each
  EXPECT_EQ(kSembraOrdinalCount, int(std::size(called)));
  EXPECT_STREQ(sembra_ordinal_name(17), "sembra_open_stream");
  EXPECT_STREQ(sembra_ordinal_name(18), "sembra_input_data");
  EXPECT_STREQ(sembra_ordinal_name(19), "sembra_release");
  EXPECT_STREQ(sembra_ordinal_name(91), "sembra_cleanup_port");
  EXPECT_STREQ(sembra_ordinal_name(98), "sembra_convert_to_avi");
  // Ordinals outside the list have no name.
  EXPECT_EQ(sembra_ordinal_name(67), nullptr);
  EXPECT_EQ(sembra_ordinal_name(0), nullptr);
}

TEST(SembraApi, FreeFunctionsCallTheInstalledInstanceAndTheFakeRecordsThemInOrder) {
  FakeSembra fake;
  CapturingSurface surface;
  orvane_test::TempDir dir;
  const std::string shot = dir.file("a.bmp");
  {
    // Scoped so the destructor has restored the previous instance before the check after the
    // block.
    Installed use(&fake);
    EXPECT_EQ(&sembra_instance(), &fake);
    // The disk player's stream set-up, one block, and its ending.
    const uint8_t header = 0;
    const uint8_t block[3] = {0, 0, 1};
    sembra_set_stream_mode(5, 2);
    sembra_init_library();
    sembra_set_picture_callback(5, [](int, void*) {}, nullptr);
    EXPECT_EQ(sembra_open_stream(5, &header, 1, kSembraStreamBufferSize), 1);
    sembra_set_display_buffers(5, 1);
    EXPECT_EQ(sembra_play(5, &surface), 1);
    EXPECT_EQ(sembra_input_data(5, block, 3), 1);
    // Answers the fake gives with no result set.
    EXPECT_EQ(sembra_buffered_bytes(5), 0);
    EXPECT_EQ(sembra_buffered_count(5, 3), 0);
    const SembraRect r{1, 2, 3, 4};
    sembra_set_display_region(5, 0, &r, nullptr, 1);
    sembra_set_play_position(5, 0.25f);
    sembra_snapshot_bmp(5, sembra_test::OutputFile(shot).fd(), 0);
    sembra_release(5);
    sembra_stop(5);
  }
  EXPECT_NE(&sembra_instance(), &fake);
  // The fake records a position of 0.25 as 250 and names the snapshot by the path of the file
  // behind the descriptor.
  const std::vector<std::string> want = {
      "sembra_set_stream_mode(5, 2)",
      "sembra_init_library()",
      "sembra_set_picture_callback(5, 1)",
      "sembra_open_stream(5, 1, 2048000)",
      "sembra_set_display_buffers(5, 1)",
      "sembra_play(5, 1)",
      "sembra_input_data(5, 3)",
      "sembra_buffered_bytes(5)",
      "sembra_buffered_count(5, 3)",
      "sembra_set_display_region(5, 0, 1, 2, 3, 4, 0, 1)",
      "sembra_set_play_position(5, 250)",
      "sembra_snapshot_bmp(5, \"" + shot + "\", 0)",
      "sembra_release(5)",
      "sembra_stop(5)",
  };
  EXPECT_EQ(fake.described_calls(), want);
  // Filtering by port 5 leaves out sembra_init_library, which takes no port.
  EXPECT_EQ(fake.described_calls(5).size(), want.size() - 1);
  EXPECT_EQ(fake.pushed(5), std::vector<uint8_t>({0, 0, 1}));
  EXPECT_EQ(fake.surface(5), &surface);
  EXPECT_EQ(fake.count("sembra_play"), 1u);
}

TEST(SembraApi, FakeAnswersAsToldAndFiresWhatWasRegistered) {
  FakeSembra fake;
  struct Seen {
    int end_port = -1;
    int pictures = 0;
    uint32_t position = 0;
    uint32_t total = 0;
  } seen;

  // set_result overrides one call's answer; slow, left unset, still answers 1.
  fake.set_result("sembra_fast", 0);
  fake.set_result("sembra_picture_time", 1612263600);
  EXPECT_EQ(fake.fast(1), 0);
  EXPECT_EQ(fake.slow(1), 1);
  EXPECT_EQ(fake.picture_time(1), 1612263600u);

  const uint8_t bytes[4] = {1, 2, 3, 4};
  // The next two pushes to port 2 are refused and not recorded; the third is taken, so pushes
  // counts 1.
  fake.refuse_inputs(2);
  EXPECT_EQ(fake.input_data(2, bytes, 4), 0);
  EXPECT_EQ(fake.input_data(2, bytes, 4), 0);
  EXPECT_EQ(fake.input_data(2, bytes, 2), 1);
  EXPECT_EQ(fake.pushed(2), std::vector<uint8_t>({1, 2}));
  EXPECT_EQ(fake.pushes(2), 1u);

  // Firing with no callback registered reports false.
  EXPECT_FALSE(fake.fire_file_end(3));
  fake.set_file_end_callback(3, [](int port, void* u) { static_cast<Seen*>(u)->end_port = port; }, &seen);
  EXPECT_TRUE(fake.fire_file_end(3));
  EXPECT_EQ(seen.end_port, 3);
  fake.set_picture_callback(3, [](int, void* u) { ++static_cast<Seen*>(u)->pictures; }, &seen);
  EXPECT_TRUE(fake.fire_picture(3));
  EXPECT_EQ(seen.pictures, 1);

  const int id = fake.convert_to_avi("/in.h264", "/out.avi", 2,
                                     [](uint32_t p, uint32_t t, void* u) {
                                       static_cast<Seen*>(u)->position = p;
                                       static_cast<Seen*>(u)->total = t;
                                     },
                                     &seen);
  // The first conversion gets id 1; progress for an unknown id reports false.
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(fake.fire_progress(id, 10, 10));
  EXPECT_EQ(seen.position, 10u);
  EXPECT_EQ(seen.total, 10u);
  EXPECT_FALSE(fake.fire_progress(99, 1, 1));
  // Both paths appear in one description, joined by '|'.
  EXPECT_EQ(fake.calls().back().describe(), "sembra_convert_to_avi(\"/in.h264|/out.avi\", 2)");
  fake.set_result("sembra_convert_to_avi", 0);
  // A conversion answered with 0 is not counted as started.
  EXPECT_EQ(fake.convert_to_avi("/a", "/b", 2, nullptr, nullptr), 0);
  EXPECT_EQ(fake.conversions_started(), 1);
  fake.clear_calls();
  EXPECT_TRUE(fake.calls().empty());
}

TEST(SembraApi, TheProcessLibraryIsCreatedOnFirstUseAndShutDown) {
  // With no instance installed, sembra_instance() creates the process's own SembraLibrary and
  // keeps returning it.
  Installed use(nullptr);
  Sembra& own = sembra_instance();
  EXPECT_NE(dynamic_cast<SembraLibrary*>(&own), nullptr);
  EXPECT_EQ(&sembra_instance(), &own);
  const uint8_t h = 0;
  EXPECT_EQ(sembra_open_stream(63, &h, 1, kSembraStreamBufferSize), 1);
  // Port 63 is accepted and port 64 refused.
  EXPECT_EQ(sembra_open_stream(64, &h, 1, kSembraStreamBufferSize), 0);
  sembra_shutdown();  // releases port 63 and joins its thread
  // After shutdown the next call creates a new library with no port open, so pausing 63 answers 0.
  EXPECT_EQ(sembra_pause(63, 1), 0);  // a new library: nothing open
  sembra_shutdown();
}
