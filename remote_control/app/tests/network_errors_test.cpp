// The reasons given on standard error for the network layer's own refusals.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/talvex/talvex.h"
#include "remote_control/app/network_errors.h"

namespace {

TEST(NetworkErrors, OwnCodesHaveAReasonRecorderCodesDoNot) {
  // Walks every code from kTalvexErrBusy to kTalvexErrGeneral, so the network layer's own codes
  // must stay one unbroken range, each with a reason.
  for (int code = kTalvexErrBusy; code <= kTalvexErrGeneral; ++code) {
    EXPECT_FALSE(quilletNetworkErrorReason(code).empty()) << code;
  }
  // Each reason must contain the given text, the setting or tool the user should look at.
  const struct {
    int code;
    const char* mentions;
  } named[] = {
      {kTalvexErrAddressRefused, "QUILLET_ALLOW_REMOTE"},
      {kTalvexErrAddressRefused, "loopback"},
      {kTalvexErrNoP2pServer, "SeverSet/SeverIp"},
      {kTalvexErrConnect, "recorder-sim"},
  };
  for (const auto& n : named) {
    EXPECT_NE(quilletNetworkErrorReason(n.code).find(n.mentions), std::string::npos) << n.code;
  }
  // The recorder's own answers have their texts in the message itself.
  for (int code : {0, 1, int(kTalvexErrPassword), int(kTalvexErrNoPower), int(kTalvexErrAgentLogin), -10012, -9999}) {
    // Success and the recorder's answers, known or unknown, give an empty reason.
    EXPECT_TRUE(quilletNetworkErrorReason(code).empty()) << code;
  }
}

TEST(NetworkErrors, ReportGoesToStandardErrorWithTheNumber) {
  int pipeFds[2];
  // Non-blocking, so the read below returns at once even if nothing was written.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
  // Standard error is kept to be restored before the read, so test output reaches the terminal
  // again.
  const int saved = dup(2);
  dup2(pipeFds[1], 2);
  quilletReportNetworkError("Login", kTalvexErrAddressRefused);
  quilletReportNetworkError("Login", kTalvexErrPassword);  // nothing
  dup2(saved, 2);
  close(saved);
  close(pipeFds[1]);
  char buf[1024] = {};
  const ssize_t n = read(pipeFds[0], buf, sizeof buf - 1);
  close(pipeFds[0]);
  const std::string out(buf, n > 0 ? size_t(n) : 0);
  EXPECT_EQ(out.rfind("Quillet: Login failed (-10004): the address is outside loopback", 0), 0u) << out;
  // Exactly one newline, at the end: the password-error report added no line.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

}  // namespace
