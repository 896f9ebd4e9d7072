// The crash handler, seen from outside: a child program crashes in various
// ways and leaves "CrashDumpFile.dmp" next to itself and exit status 255.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The sanitizer keeps its own handlers for the signals it handles; these
// options take them away so that the crash handler's own work is seen.
constexpr const char* kPlainAsan =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
    "detect_stack_use_after_return=0:detect_leaks=0";

struct ChildRun {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_ + "/crash-child";
    fs::copy_file(CRASH_CHILD, program_);
    fs::permissions(program_, fs::perms::owner_all);
  }
  std::string dump() const { return dir_ + "/CrashDumpFile.dmp"; }

  ChildRun runChild(const std::string& mode, bool plainSanitizer = true) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
    }
    if (plainSanitizer) env.push_back(kPlainAsan);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string modeArg = mode;
    char* argv[] = {program_.data(), modeArg.data(), nullptr};

    const std::string outPath = dir_ + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ChildRun r;
    const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return r;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(outPath);
    return r;
  }

  orvane_test::TempDir tmp_{"orvane-crash"};
  const std::string dir_ = tmp_.path();
  std::string program_;
};

// The dump's head: what happened, where, and a back trace with frames; the
// memory map after it, ending with the closing line.
void expect_full_report(const std::string& text, const std::string& signalLine) {
  EXPECT_EQ(text.rfind("Orvane crash report\n", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find(signalLine), std::string::npos) << text.substr(0, 400);
  const size_t trace = text.find("back trace:\n");
  const size_t map = text.find("memory map:\n");
  ASSERT_NE(trace, std::string::npos);
  ASSERT_NE(map, std::string::npos);
  ASSERT_LT(trace, map);
  // Frames name the program file and carry addresses.
  const std::string frames = text.substr(trace, map - trace);
  EXPECT_NE(frames.find("crash-child"), std::string::npos) << frames;
  EXPECT_NE(frames.find("[0x"), std::string::npos) << frames;
  // The memory map is the process's own: it holds the program file's mapping.
  EXPECT_NE(text.find("r-xp", map), std::string::npos);
  EXPECT_NE(text.find("/crash-child\n", map), std::string::npos);
  EXPECT_NE(text.find("end of report\n", map), std::string::npos);
}

TEST_F(CrashHandlerTest, FaultInWorkerThreadLeavesDumpAndStatus255) {
  const ChildRun r = runChild("segv-worker");
  EXPECT_EQ(r.status, 255) << r.out;
  const std::string text = read_file(dump());
  expect_full_report(text, "signal: 11 (SIGSEGV)\n");
  // The fault address is the forbidden page's, which the child printed.
  const size_t at = r.out.find("forbidden 0x");
  ASSERT_NE(at, std::string::npos) << r.out;
  const unsigned long long page = std::stoull(r.out.substr(at + 10), nullptr, 16);
  char expected[64];
  std::snprintf(expected, sizeof expected, "address: 0x%016llx\n", page);
  EXPECT_NE(text.find(expected), std::string::npos) << expected << text.substr(0, 300);
  EXPECT_NE(text.find("instruction: 0x"), std::string::npos);
  EXPECT_EQ(text.find("instruction: 0x0000000000000000"), std::string::npos);
}

TEST_F(CrashHandlerTest, EveryCrashKindEndsWith255AndADump) {
  struct Case {
    const char* mode;
    const char* line;
  } cases[] = {
      {"overflow-worker", "signal: 11 (SIGSEGV)\n"},   // needs the thread's alternate stack
      {"overflow-qthread", "signal: 11 (SIGSEGV)\n"},  // a thread that Qt starts
      {"terminate", "signal: 0 (std::terminate)\n"},
      {"abort", "signal: 6 (SIGABRT)\n"},
      {"fpe", "signal: 8 (SIGFPE)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(dump());
    const ChildRun r = runChild(c.mode);
    EXPECT_EQ(r.status, 255) << r.out;
    expect_full_report(read_file(dump()), c.line);
  }
}

TEST_F(CrashHandlerTest, TerminateNamesTheException) {
  const ChildRun r = runChild("terminate");
  EXPECT_EQ(r.status, 255) << r.out;
  const std::string text = read_file(dump());
  EXPECT_NE(text.find("exception: St13runtime_error: unhandled in worker\n"), std::string::npos)
      << text.substr(0, 300);
}

TEST_F(CrashHandlerTest, ASecondCrashOverwritesTheFirstDump) {
  {
    std::ofstream old(dump());
    old << std::string(100000, 'x');
  }
  EXPECT_EQ(runChild("fpe").status, 255);
  const std::string text = read_file(dump());
  EXPECT_EQ(text.find("xxxx"), std::string::npos);
  expect_full_report(text, "signal: 8 (SIGFPE)\n");
}

TEST_F(CrashHandlerTest, CallbackGetsTheCrashMessage) {
  const ChildRun r = runChild("callback");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("callback:Exception Code:0xb\nException Address:0x"), std::string::npos) << r.out;
  const size_t at = r.out.find("forbidden 0x");
  ASSERT_NE(at, std::string::npos) << r.out;
  const unsigned long long page = std::stoull(r.out.substr(at + 10), nullptr, 16);
  char expected[64];
  std::snprintf(expected, sizeof expected, "\nParam:0x%llx\n", page);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST_F(CrashHandlerTest, LaterHandlerChangesHaveNoEffect) {
  const ChildRun r = runChild("blocked");
  EXPECT_NE(r.out.find("block 1 sigaction 0 old-default 1 signal-default 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 255) << r.out;
  expect_full_report(read_file(dump()), "signal: 11 (SIGSEGV)\n");
}

TEST_F(CrashHandlerTest, EveryThreadGetsAnAlternateStack) {
  const ChildRun r = runChild("altstacks");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"main 1\n", "std 1\n", "qt 1\n", "infra 1\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

TEST_F(CrashHandlerTest, SanitizerKeepsItsOwnHandlers) {
  if (!kSanitized) GTEST_SKIP() << "not a sanitizer build";
  // With the sanitizer's default options its fault handler reports the crash;
  // the crash handler did not take the signal over.
  const ChildRun r = runChild("segv-worker", /*plainSanitizer=*/false);
  EXPECT_NE(r.status, 255) << r.out;
  EXPECT_NE(r.out.find("AddressSanitizer: SEGV"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dump()));
  // Signals the sanitizer leaves alone still reach the crash handler.
  EXPECT_EQ(runChild("abort", false).status, 255);
  expect_full_report(read_file(dump()), "signal: 6 (SIGABRT)\n");
}

}  // namespace
