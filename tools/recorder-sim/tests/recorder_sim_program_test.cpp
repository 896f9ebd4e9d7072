// The recorder-sim program as a person runs it: it prints where it listens,
// takes logins by address and by cloud serial, logs commands to its log
// file or its terminal, one escaped line each, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/talvex/talvex.h"
#include "tests/support/temp_dir.h"
#include "tools/recorder-sim/recorder_sim.h"

// Passed to posix_spawn so the simulator runs with this process's environment.
extern char** environ;

namespace {

// The program's own escaping, so the expected log text matches whatever form it writes.
std::string escaped(const std::string& text) {
  return recsim::escapeCommandText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(RecorderSimProgram, ServesLoginsAndLogsCommands) {
  orvane_test::TempDir dir("recsim-prog");
  const std::string log = dir.file("commands.log");
  const std::string users = dir.file("users");
  std::ofstream(users) << "admin:pw-from-file\n";

  int out[2];
  // With O_CLOEXEC neither end leaks into the child; the adddup2 below gives it a copy of the
  // write end as its standard output, which does survive the exec.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // ORVANE_BINARY_DIR comes from the build; the simulator binary lies under its bin folder.
  const std::string exe = std::string(ORVANE_BINARY_DIR) + "/bin/recorder-sim";
  // Port 0 for both servers lets the system pick free ports; the test learns them from the lines
  // the program prints.
  std::vector<std::string> args = {exe, "--port", "0", "--p2p-port", "0", "--instances", "2",
                                   "--users", users, "--channels", "8", "--extra-channels", "1",
                                   "--resolution", "1280x720", "--video-size", "176x144",
                                   "--video-seconds", "1", "--log", log};
  // argv points into the strings of args, so args must outlive the posix_spawn call.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end, so reading sees end of file once the child is gone instead of
  // blocking forever.
  close(out[1]);

  // Three lines: two recorders and the peer-to-peer server.
  std::string text;
  FILE* f = fdopen(out[0], "r");
  char line[512];
  // At most three lines; the loop ends early if the program exits first.
  for (int i = 0; i < 3 && std::fgets(line, sizeof line, f) != nullptr; ++i) text += line;
  // The port follows the address; the rest of the line is fixed.
  auto portAfter = [&](const std::string& before) {
    const size_t at = text.find(before);
    // Returns -1 when the prefix is absent; otherwise atoi reads the digits right after it, e.g.
    // "...127.0.0.1:41234, live..." gives 41234.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + before.size());
  };
  const int port = portAfter("recorder 1 serial QS00000001 on 127.0.0.1:");
  const int p2pPort = portAfter("peer-to-peer server on 127.0.0.1:");
  ASSERT_GT(port, 0) << text;
  ASSERT_GT(p2pPort, 0) << text;
  // Live channel 9 is 8 camera channels plus 1 extra channel, and the only user is the one from
  // the users file.
  EXPECT_NE(text.find(":" + std::to_string(port) + ", live channel 9, screen 1280x720, users admin\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("recorder 2 serial QS00000002"), std::string::npos) << text;

  ASSERT_TRUE(TVX_Init(nullptr, nullptr));
  TalvexDeviceInfo info;
  int error = 0;
  const int a = talvex_login("127.0.0.1", uint16_t(port), "admin", "pw-from-file", &info, &error, 0);
  ASSERT_GT(a, 0) << error;
  EXPECT_EQ(info.cameraChannels() + info.extraChannels(), 9);
  const std::string where = "127.0.0.1:" + std::to_string(p2pPort);
  // Points the peer-to-peer lookup at the simulator's own server, which the serial login below
  // goes through.
  ASSERT_EQ(talvex_set_p2p_server(0, where.c_str(), 0), kTalvexOk);
  // A login by serial with port 0, reaching the second recorder through the peer-to-peer server
  // rather than by address.
  const int b = talvex_login("QS00000002", 0, "admin", "pw-from-file", &info, &error, 2);
  ASSERT_GT(b, 0) << error;
  EXPECT_EQ(info.serial(), "QS00000002");
  TalvexVgaResolution v;
  // The width read back must match the --resolution switch given to the program.
  ASSERT_EQ(talvex_get_config(b, 127, -1, v.bytes, 8, nullptr, 1000), kTalvexOk);
  EXPECT_EQ(v.width(), 1280);
  const std::string cmd = "{\n   \"P1\" : \"0x1\"\n}\n";
  ASSERT_EQ(talvex_send_command(a, "OPRemoteCtrl", 4000, -1, cmd.c_str(), int(cmd.size()), 1000), kTalvexOk);
  // The call returns once the connection has the command, not when the
  // recorder has it: wait for its log line before the simulator is stopped
  // (a stop ends the sessions without reading what is still on the way).
  auto readLog = [&] {
    std::ifstream in(log, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Polls the log file up to 400 times, 50 ms apart, about 20 seconds, until the command's escaped
  // text appears.
  for (int i = 0; i < 400 && readLog().find(escaped(cmd)) == std::string::npos; ++i) usleep(50 * 1000);
  // Ends the client's sessions before the simulator is stopped.
  EXPECT_TRUE(talvex_cleanup());

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A SIGTERM must end the program through a normal exit with status 0, not by the signal itself.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(f);

  const std::string logged = readLog();
  // The logged pid is this test process's, marked as claimed by the client, and the command went
  // to the first recorder, index 0.
  EXPECT_NE(logged.find("OPRemoteCtrl pid=" + std::to_string(getpid()) + "(claimed) recorder=0"), std::string::npos)
      << logged;
  // The whole command text, escaped, fits in one field closing its line.
  EXPECT_NE(logged.find(" text=" + escaped(cmd) + "\n"), std::string::npos) << logged;
}

// Without --log the commands go to the terminal: a command's control
// sequences (title, clear screen, colours) arrive there escaped.
TEST(RecorderSimProgram, CommandsOnTheTerminalCarryNoControlSequence) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string exe = std::string(ORVANE_BINARY_DIR) + "/bin/recorder-sim";
  // With --p2p-port -1 no peer-to-peer server is started, so the first printed line is the one
  // recorder's.
  std::vector<std::string> args = {exe, "--port", "0", "--p2p-port", "-1", "--video-size", "176x144",
                                   "--video-seconds", "1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  std::string text;
  char line[4096];
  int port = 0;
  if (std::fgets(line, sizeof line, f) != nullptr) {
    text = line;
    const size_t at = text.find("127.0.0.1:");
    if (at != std::string::npos) port = std::atoi(text.c_str() + at + 10);
  }
  ASSERT_GT(port, 0) << text;

  ASSERT_TRUE(TVX_Init(nullptr, nullptr));
  TalvexDeviceInfo info;
  int error = 0;
  // No users are configured here; the test expects admin with an empty password to be let in.
  const int id = talvex_login("127.0.0.1", uint16_t(port), "admin", "", &info, &error, 0);
  ASSERT_GT(id, 0) << error;
  // Escape sequences for a window title, a screen clear and a colour, a BEL byte and a CR LF: each
  // must reach the terminal only in escaped form.
  const std::string cmd = "\x1b]0;owned\x07\x1b[2J\x1b[31mred\r\nnext line";
  ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, cmd.c_str(), int(cmd.size()), 1000), kTalvexOk);
  // Lines until the command's.
  while (text.find(" text=") == std::string::npos && std::fgets(line, sizeof line, f) != nullptr) text += line;
  EXPECT_TRUE(talvex_cleanup());
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // The output after the stop is read too, so the byte check below covers everything the program
  // printed.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  while (std::fgets(line, sizeof line, f) != nullptr) text += line;
  fclose(f);
  EXPECT_NE(text.find(" text=" + escaped(cmd) + "\n"), std::string::npos) << text;
  // Only newlines and printable ASCII may appear; any other byte could be read by a terminal as a
  // control sequence.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7f)) << "byte " << int(b);
  }
}

TEST(RecorderSimProgram, BadCommandLineIsRefused) {
  const std::string exe = std::string(ORVANE_BINARY_DIR) + "/bin/recorder-sim";
  // 2>&1 sends the error and usage text into the pipe that popen reads.
  const std::string cmd = exe + " --port 70000 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
  const int status = pclose(p);
  // A refused command line exits with status 2.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("--port needs 0..65535"), std::string::npos) << text;
  EXPECT_NE(text.find("usage: recorder-sim"), std::string::npos);
}

}  // namespace
