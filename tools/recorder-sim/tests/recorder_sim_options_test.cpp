// The simulator program's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/recorder-sim/sim_options.h"

namespace {

// Resets *o to a default SimOptions before parsing, so a caller that reuses one object (as
// UsersFile does) never sees values left over from an earlier command line.
bool parse(const std::vector<std::string>& args, recsim::SimOptions* o, std::string* err) {
  *o = recsim::SimOptions();
  return recsim::parseOptions(args, o, err);
}

// Every switch in one command line; the rest of the test reads back how each value was split,
// scaled or stored.
TEST(RecorderSimOptions, EverySwitch) {
  recsim::SimOptions o;
  std::string err;
  ASSERT_TRUE(parse({"--listen", "::1", "--port", "0", "--instances", "3", "--serial", "AAAAAAAAAA,BBBBBBBBBBBB",
                     "--p2p-port", "-1", "--user", "admin:pa:ss", "--user", "op:", "--channels", "8",
                     "--extra-channels", "2", "--no-remote-control", "--resolution", "1280x1024",
                     "--resolution-change", "30:800x600", "--login-error", "-11303", "--agent",
                     "--config-error", "9:-10009", "--config-delay", "127:1500", "--command-delay", "900", "--refuse-live", "-11300",
                     "--drop-after", "20", "--drop-at-live", "--video-size", "352x288", "--video-seconds", "3", "--unpaced",
                     "--idle-timeout", "30", "--log", "cmd.log"},
                    &o, &err))
      << err;
  EXPECT_EQ(o.listen, "::1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.instances, 3);
  EXPECT_EQ(o.p2pPort, -1);
  // Serials given by --serial are used in order for instances 0 and 1; instance 2 has none in the
  // list and gets the generated form, numbered from index + 1.
  EXPECT_EQ(recsim::serialFor(o, 0), "AAAAAAAAAA");
  EXPECT_EQ(recsim::serialFor(o, 1), "BBBBBBBBBBBB");
  EXPECT_EQ(recsim::serialFor(o, 2), "QS00000003");
  ASSERT_EQ(o.recorder.users.size(), 2u);
  EXPECT_EQ(o.recorder.users[0].name, "admin");
  // The user switch splits at the first colon only: "admin:pa:ss" keeps "pa:ss" as the password,
  // and "op:" gives an empty one.
  EXPECT_EQ(o.recorder.users[0].password, "pa:ss");
  EXPECT_EQ(o.recorder.users[1].password, "");
  EXPECT_EQ(o.recorder.cameraChannels, 8);
  EXPECT_EQ(o.recorder.extraChannels, 2);
  EXPECT_FALSE(o.recorder.remoteControl);
  EXPECT_EQ(o.recorder.screenWidth, 1280);
  EXPECT_EQ(o.recorder.screenHeight, 1024);
  // Seconds on the command line become milliseconds: 30 here is 30000, as --drop-after 20 is 20000
  // and --idle-timeout 30 is 30000.
  EXPECT_EQ(o.recorder.resolutionChangeAfterMs, 30000);
  EXPECT_EQ(o.recorder.changedWidth, 800);
  EXPECT_EQ(o.recorder.loginError, -11303);
  EXPECT_TRUE(o.recorder.agent);
  EXPECT_TRUE(o.recorder.dropAtLive);
  // --config-error and --config-delay fill maps keyed by the number before the colon.
  EXPECT_EQ(o.recorder.configErrors.at(9), -10009);
  EXPECT_EQ(o.recorder.configDelayMs.at(127), 1500);
  EXPECT_EQ(o.recorder.commandDelayMs, 900);
  EXPECT_EQ(o.recorder.liveError, -11300);
  EXPECT_EQ(o.recorder.dropAfterMs, 20000);
  EXPECT_EQ(o.recorder.videoWidth, 352);
  EXPECT_EQ(o.recorder.videoSeconds, 3);
  EXPECT_FALSE(o.recorder.paced);
  EXPECT_EQ(o.limits.idleMs, 30000);
  EXPECT_EQ(o.logPath, "cmd.log");
}

TEST(RecorderSimOptions, Defaults) {
  recsim::SimOptions o;
  std::string err;
  // An empty argument list must parse; these values are what a bare run of the program uses.
  ASSERT_TRUE(parse({}, &o, &err));
  EXPECT_EQ(o.listen, "127.0.0.1");
  EXPECT_EQ(o.port, 34567);
  EXPECT_EQ(o.p2pPort, 34568);
  EXPECT_EQ(recsim::serialFor(o, 0), "QS00000001");
  EXPECT_TRUE(o.recorder.users.empty());
  EXPECT_EQ(o.recorder.cameraChannels, 4);
  EXPECT_TRUE(o.recorder.remoteControl);
  EXPECT_EQ(o.recorder.videoWidth, 704);
  EXPECT_EQ(o.limits.idleMs, 180000);
}

// Each line must fail on its own: a missing value, out-of-range or unparsable numbers, malformed
// user, size and serial lists, an unreadable users file, an unknown switch, and an in-range port
// that is still refused once combined with two instances.
TEST(RecorderSimOptions, BadCommandLines) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port"}, {"--port", "65536"}, {"--port", "x"}, {"--instances", "0"}, {"--instances", "65"},
      {"--user", "nopassword"}, {"--user", ":pw"}, {"--channels", "-1"}, {"--channels", "1025"},
      {"--resolution", "1920"}, {"--resolution", "8x8"}, {"--login-error", "5"},
      {"--config-error", "9"}, {"--config-error", "9:1"}, {"--command-delay", "-1"}, {"--refuse-live", "0"},
      {"--drop-after", "0"}, {"--video-size", "353x288"}, {"--serial", "A,,B"},
      {"--users", "/nonexistent/users"}, {"--bogus"}, {"--port", "65535", "--instances", "2"},
      {"--port", "99999999999999"}, {"--idle-timeout", "0"}, {"--idle-timeout", "86401"},
  };
  for (const auto& args : bad) {
    recsim::SimOptions o;
    std::string err;
    // args[0] names the failing case in the message; each refusal must also leave an error text.
    EXPECT_FALSE(parse(args, &o, &err)) << args[0];
    EXPECT_FALSE(err.empty());
  }
}

TEST(RecorderSimOptions, UsersFile) {
  // mkstemp needs the trailing XXXXXX and replaces it in place, so path then names the created
  // file.
  char path[] = "/tmp/recsim-users-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed; the ofstream below reopens the file by path.
  close(fd);
  {
    std::ofstream f(path);
    // A comment line, a CRLF ending, a blank line and a password holding a colon: the parser must
    // skip the first and third, drop the \r so the password is "one", and split viewer's line at
    // its first colon only.
    f << "# users\nadmin:one\r\n\nviewer:two:three\n";
  }
  recsim::SimOptions o;
  std::string err;
  EXPECT_TRUE(parse({"--users", path}, &o, &err)) << err;
  ASSERT_EQ(o.recorder.users.size(), 2u);
  EXPECT_EQ(o.recorder.users[0].password, "one");
  EXPECT_EQ(o.recorder.users[1].name, "viewer");
  EXPECT_EQ(o.recorder.users[1].password, "two:three");
  {
    std::ofstream f(path);
    f << "admin:one\nbroken line\n";
  }
  EXPECT_FALSE(parse({"--users", path}, &o, &err));
  // The error names the file's line number between colons; the bad line here is the second.
  EXPECT_NE(err.find(":2:"), std::string::npos) << err;
  std::remove(path);
}

}  // namespace
