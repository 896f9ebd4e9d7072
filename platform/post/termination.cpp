#include "platform/post/termination.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace {

// The socket pair, made once and kept for the whole run: the handler may
// run at any time, in any thread.
int g_terminate_fds[2] = {-1, -1};

void on_terminate(int) {
  const char byte = 1;
  const int saved = errno;
  if (g_terminate_fds[1] >= 0) (void)!::write(g_terminate_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void OnTerminationRequest(QObject* context, std::function<void()> call) {
  if (g_terminate_fds[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_terminate_fds) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(g_terminate_fds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [call = std::move(call)]() {
    char buf[16];
    while (::read(g_terminate_fds[0], buf, sizeof buf) > 0) {
    }
    call();
  });
  struct sigaction sa {};
  sa.sa_handler = on_terminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}
