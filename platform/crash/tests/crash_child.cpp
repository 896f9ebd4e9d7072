// Crashes on request, for the crash handler's tests. The first argument says
// how; the crash handler is installed first (without a callback unless the
// mode asks for one).
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QThread>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "infra/src/infra.h"
#include "platform/crash/crash.h"

namespace {

// A page that may not be touched: writing to it is a clean fault at a known
// address (a null pointer would be caught earlier by the sanitizer's checks).
volatile int* g_forbidden = nullptr;

void make_forbidden_page() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  g_forbidden = static_cast<volatile int*>(page);
  std::printf("forbidden %p\n", page);
  std::fflush(stdout);
}

[[gnu::noinline]] void write_to_forbidden_page() { *g_forbidden = 42; }

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[2048];
  if (depth < 0) return 0;  // never: the recursion ends in a stack overflow
  frame[0] = char(depth);
  frame[sizeof frame - 1] = char(depth);
  return recurse(depth + 1) + frame[depth % sizeof frame];
}

bool has_alt_stack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

void print_line(const char* who, bool value) {
  std::printf("%s %d\n", who, value ? 1 : 0);
  std::fflush(stdout);
}

class ReportingThread : public CThread {
 public:
  ReportingThread() : CThread("Reporter", 64, 0, 0) {}
  ~ReportingThread() override { DestroyThread(true); }
  void ThreadProc() override {
    print_line("infra", has_alt_stack());
    m_running = false;
  }
};

void callback(const char* message) {
  const char prefix[] = "callback:";
  write(1, prefix, sizeof prefix - 1);
  write(1, message, std::strlen(message));
  write(1, "\n", 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int blocked = install_crash_handler(mode == "callback" ? callback : nullptr);
  make_forbidden_page();

  if (mode == "segv-worker" || mode == "callback") {
    std::thread([] { write_to_forbidden_page(); }).join();
  } else if (mode == "overflow-worker") {
    std::thread([] { std::printf("%d\n", recurse(0)); }).join();
  } else if (mode == "overflow-qthread") {
    QThread* t = QThread::create([] { std::printf("%d\n", recurse(0)); });
    t->start();
    t->wait();
  } else if (mode == "terminate") {
    std::thread([] { throw std::runtime_error("unhandled in worker"); }).join();
  } else if (mode == "abort") {
    std::thread([] { abort(); }).join();
  } else if (mode == "fpe") {
    std::thread([] { raise(SIGFPE); }).join();
  } else if (mode == "blocked") {
    // Later code tries to take the crash signal over; it changes nothing.
    struct sigaction other {};
    other.sa_handler = SIG_DFL;
    struct sigaction old {};
    old.sa_handler = SIG_IGN;
    const int rc = sigaction(SIGSEGV, &other, &old);
    const sighandler_t previous = signal(SIGSEGV, SIG_IGN);
    std::printf("block %d sigaction %d old-default %d signal-default %d\n", blocked, rc,
                old.sa_handler == SIG_DFL ? 1 : 0, previous == SIG_DFL ? 1 : 0);
    std::fflush(stdout);
    write_to_forbidden_page();
  } else if (mode == "altstacks") {
    print_line("main", has_alt_stack());
    std::thread([] { print_line("std", has_alt_stack()); }).join();
    QThread* t = QThread::create([] { print_line("qt", has_alt_stack()); });
    t->start();
    t->wait();
    delete t;
    ReportingThread infraThread;
    infraThread.CreateThread();
    infraThread.DestroyThread(true);
    return 0;
  } else {
    std::fprintf(stderr, "usage: crash-child MODE\n");
    return 2;
  }
  std::fprintf(stderr, "did not crash\n");
  return 3;
}
