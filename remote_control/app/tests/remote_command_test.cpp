// Where a frame point lands on the recorder's screen, and the command's
// exact bytes.
#include <gtest/gtest.h>

#include <climits>

#include "remote_control/app/remote_command.h"

using namespace quillet;

namespace {

// One row of the table: a frame point, the frame and screen sizes, whether frameToRecorder should
// succeed, and the P2 text expected for the point it writes.
struct PointCase {
  const char* what;
  QPoint frame;
  int frameW, frameH, screenW, screenH;
  bool sent;
  const char* p2;
};

TEST(RemoteCommand, FramePointsBecomeRecorderPixels) {
  // Points outside the frame are expected on the screen's first or last pixel, so (2000, 600)
  // gives (1919, 1079), and a coordinate of 100000 is expected as 0xffff, not its low 16 bits.
  const PointCase cases[] = {
      {"half-size frame", {100, 51}, 960, 540, 1920, 1080, true, "0x00c80066"},
      {"origin", {0, 0}, 960, 540, 1920, 1080, true, "0x00000000"},
      {"last frame pixel", {959, 539}, 960, 540, 1920, 1080, true, "0x077e0436"},
      {"truncated toward zero", {1, 1}, 3, 3, 10, 10, true, "0x00030003"},
      {"left of and above the frame: the screen's edge", {-20, -300}, 960, 540, 1920, 1080, true,
       "0x00000000"},
      {"right of and below the frame: the last pixel", {2000, 600}, 960, 540, 1920, 1080, true,
       "0x077f0437"},
      {"far outside with a huge screen does not overflow", {INT_MAX, INT_MIN}, 1, 1, INT_MAX,
       INT_MAX, true, "0xffff0000"},
      {"a screen wider than 16 bits is cut to 16 bits", {50, 50}, 100, 100, 200000, 100, true,
       "0xffff0032"},
      {"screen width 0 sends nothing", {10, 10}, 960, 540, 0, 1080, false, ""},
      {"screen height 0 sends nothing", {10, 10}, 960, 540, 1920, 0, false, ""},
      {"negative screen sends nothing", {10, 10}, 960, 540, -1920, 1080, false, ""},
      {"frame of width 0 sends nothing", {10, 10}, 0, 540, 1920, 1080, false, ""},
  };
  // x goes in the upper 16 bits and y in the lower: (100, 51) scaled by 1920/960 and 1080/540 is
  // (200, 102), written "0x00c80066".
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The (-5, -5) start lets a failed call be checked for leaving out untouched.
    QPoint out(-5, -5);
    ASSERT_EQ(frameToRecorder(c.frame, c.frameW, c.frameH, c.screenW, c.screenH, &out), c.sent);
    if (c.sent) {
      EXPECT_EQ(remotePointText(out), c.p2);
    } else {
      EXPECT_EQ(out, QPoint(-5, -5));
    }
  }
}

// Hex digits are lower case, move state 0 has no "0x" prefix, and the wheel gives "0xffff0000" for
// 1 but "0x10000" for both 0 and -1.
TEST(RemoteCommand, MemberTexts) {
  EXPECT_EQ(remoteMessageText(0x20006), "0x20006");
  EXPECT_EQ(remoteMessageText(0x2000D), "0x2000d");
  EXPECT_EQ(remoteButtonText(1), "0x1");
  EXPECT_EQ(remoteButtonText(2), "0x2");
  EXPECT_EQ(remoteWheelText(1), "0xffff0000");
  EXPECT_EQ(remoteWheelText(-1), "0x10000");
  EXPECT_EQ(remoteWheelText(0), "0x10000");
  EXPECT_EQ(remoteMoveStateText(0), "0");
  EXPECT_EQ(remoteMoveStateText(1), "0x1");
  EXPECT_EQ(remoteMoveStateText(2), "0x2");
}

// The expected bytes fix the three-space indent, the " : " separator, the key order P1, P2, msg
// and the final newline.
TEST(RemoteCommand, StyledJsonBytes) {
  EXPECT_EQ(remoteCommandText("0x20008", "0x1", "0x00c80066"),
            "{\n"
            "   \"P1\" : \"0x1\",\n"
            "   \"P2\" : \"0x00c80066\",\n"
            "   \"msg\" : \"0x20008\"\n"
            "}\n");
}

}  // namespace
