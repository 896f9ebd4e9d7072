/*
 * Turns fault signals and std::terminate into a text crash report, then calls an optional callback
 * and ends the process with status 255. install_crash_handler runs once under a mutex. It stores
 * the dump path, loads what the back trace needs, gives the calling thread an alternate stack and
 * registers the handlers. The handlers read only that prepared global state, and enter_crash lets
 * a single thread write the report. Out and Fixed format text in stack buffers so the handlers
 * never allocate. block_filter_changes and crash_signal_is_blocked let the signal hooks refuse
 * later changes to the handlers this code installed.
 */
#include "platform/crash/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

#include "base/module_path.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// When this is defined, installing skips any crash signal that already has a handler.
#define ORVANE_CRASH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ORVANE_CRASH_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kDumpName = "CrashDumpFile.dmp";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGABRT};
// The mapping is one page larger than this, because a guard page sits below the stack.
constexpr size_t kAltStackSize = 128 * 1024;
constexpr int kMaxFrames = 128;

// Everything the handler reads is set up before any handler is installed.
char g_dumpPath[PATH_MAX + 32] = {0};
// Atomic because a later install_crash_handler call may replace the callback while a handler reads
// it.
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_blocked{false};
std::atomic<bool> g_hooksLinked{false};
bool g_ours[NSIG] = {false};  // written once under g_installMutex before the block is on
// Thread id of the thread that owns the report; 0 until the first crash.
std::atomic<pid_t> g_crashingThread{0};
std::mutex g_installMutex;

// ---- async-signal-safe writing ------------------------------------------

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  Out& str(const char* s) {
    write_all(s, std::strlen(s));
    return *this;
  }
  // Digits fill the buffer from its end. Negation is done in unsigned arithmetic so LLONG_MIN does
  // not overflow. For example, -42 becomes u=42, which gives "42" and then "-42". Twenty digits
  // plus a sign fit in 24 bytes.
  Out& dec(long long v) {
    char buf[24];
    size_t i = sizeof buf;
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      buf[--i] = char('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) buf[--i] = '-';
    write_all(buf + i, sizeof buf - i);
    return *this;
  }
  // Fixed width and zero padded, so on 64-bit 0x1f prints as "0x000000000000001f".
  Out& hex(uintptr_t v) {
    char buf[2 + 2 * sizeof(uintptr_t)];
    buf[0] = '0';
    buf[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i) {
      const unsigned nibble = (v >> (4 * (2 * sizeof(uintptr_t) - 1 - i))) & 0xF;
      buf[2 + i] = char(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    }
    write_all(buf, sizeof buf);
    return *this;
  }
  // Retries on EINTR and carries on after partial writes. On any other error, or a zero-byte
  // write, it drops the rest silently.
  void write_all(const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= size_t(w);
    }
  }

 private:
  int fd_;
};

// Formats into a fixed buffer (for the callback's message).
struct Fixed {
  char buf[128] = {0};
  size_t len = 0;
  // Truncates at 127 characters and keeps the buffer NUL-terminated.
  void add(const char* s) {
    while (*s != '\0' && len + 1 < sizeof buf) buf[len++] = *s++;
    buf[len] = '\0';
  }
  // Unlike Out::hex, this adds no leading zeros. Digits are gathered lowest first and then
  // reversed, so 11 gives "b" and 0 gives "0".
  void add_hex(uintptr_t v) {
    char digits[2 * sizeof(uintptr_t) + 1];
    size_t n = 0;
    do {
      const unsigned nibble = v & 0xF;
      digits[n++] = char(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
      v >>= 4;
    } while (v != 0);
    char text[2 * sizeof(uintptr_t) + 1];
    for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    add(text);
  }
};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGSYS: return "SIGSYS";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Reads the program counter saved in the signal context. It is 0 for a null context or an
// unhandled architecture.
uintptr_t instruction_address(const void* context) {
  if (context == nullptr) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return uintptr_t(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Only one thread writes a dump; a second crash of the same thread (inside
// the handler) ends the process at once, other threads wait for the end.
void enter_crash() {
  const pid_t self = pid_t(syscall(SYS_gettid));
  pid_t expected = 0;
  // The first crashing thread claims the report. If that same thread crashes again inside the
  // handler, it exits at once. Any other thread pauses until the first one's _exit ends the
  // process.
  if (!g_crashingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) _exit(255);
    for (;;) pause();
  }
}

void write_thread_line(Out& out) {
  char name[17] = {0};
  // PR_GET_NAME writes up to 16 bytes, so the 17th byte keeps a terminator.
  prctl(PR_GET_NAME, name, 0, 0, 0);
  out.str("thread: ").dec(long(syscall(SYS_gettid))).str(" \"").str(name).str("\"\n");
}

void write_backtrace_and_map(int fd, Out& out) {
  out.str("back trace:\n");
  void* frames[kMaxFrames];
  const int n = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, n, fd);
  out.str("memory map:\n");
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    // Static, so the 4 KiB buffer stays off the small alternate stack.
    static char chunk[4096];  // only the one crashing thread gets here
    for (;;) {
      const ssize_t r = read(maps, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      out.write_all(chunk, size_t(r));
    }
    close(maps);
  }
  out.str("end of report\n");
}

int open_dump() {
  // The path is left empty when it did not fit at install time; in that case no dump is written.
  if (g_dumpPath[0] == '\0') return -1;
  return open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void crash_signal_handler(int sig, siginfo_t* info, void* context) {
  enter_crash();
  const uintptr_t faultAddress = info != nullptr ? uintptr_t(info->si_addr) : 0;
  const uintptr_t ip = instruction_address(context);
  const int fd = open_dump();
  if (fd >= 0) {
    Out out(fd);
    out.str("Orvane crash report\n");
    out.str("signal: ").dec(sig).str(" (").str(signal_name(sig)).str(")\n");
    out.str("code: ").dec(info != nullptr ? info->si_code : 0).str("\n");
    out.str("address: ").hex(faultAddress).str("\n");
    out.str("instruction: ").hex(ip).str("\n");
    out.str("process: ").dec(long(getpid())).str("\n");
    write_thread_line(out);
    write_backtrace_and_map(fd, out);
    close(fd);
  }
  // The callback runs after the dump is closed. If the callback crashes, enter_crash sees the same
  // thread again and exits with 255.
  const CrashCallback callback = g_callback.load();
  if (callback != nullptr) {
    Fixed message;
    message.add("Exception Code:0x");
    message.add_hex(uintptr_t(sig));
    message.add("\nException Address:0x");
    message.add_hex(ip);
    message.add("\nParam:0x");
    message.add_hex(faultAddress);
    callback(message.buf);
  }
  _exit(255);
}

[[noreturn]] void crash_terminate_handler() {
  enter_crash();
  const int fd = open_dump();
  if (fd >= 0) {
    Out out(fd);
    out.str("Orvane crash report\n");
    out.str("signal: 0 (std::terminate)\n");
    // Non-null when terminate runs with an active exception. Rethrowing it is the only way to
    // reach what().
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
      out.str("exception: ").str(type->name());
      try {
        throw;
      } catch (const std::exception& e) {
        out.str(": ").str(e.what());
      } catch (...) {
      }
      out.str("\n");
    } else {
      out.str("exception: none\n");
    }
    out.str("process: ").dec(long(getpid())).str("\n");
    write_thread_line(out);
    write_backtrace_and_map(fd, out);
    close(fd);
  }
  const CrashCallback callback = g_callback.load();
  // There is no signal, so every field of the message is zero.
  if (callback != nullptr) callback("Exception Code:0x0\nException Address:0x0\nParam:0x0");
  _exit(255);
}

// ---- per-thread alternate stacks --------------------------------------------

struct AltStack {
  void* base = nullptr;
  // Runs at thread exit for threads that crash_thread_prepare gave a stack.
  ~AltStack() {
    if (base == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    stack_t current{};
    // Only take down the stack we set up.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(base) + getpagesize()) {
      sigaltstack(&disable, nullptr);
    }
    munmap(base, kAltStackSize + size_t(getpagesize()));
  }
};

thread_local AltStack t_altStack;

}  // namespace

// Returns early if the query fails, if an enabled alternate stack already exists, or if this
// thread already made one.
void crash_thread_prepare() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return;
  if ((current.ss_flags & SS_DISABLE) == 0) return;  // has one already
  if (t_altStack.base != nullptr) return;
  const size_t page = size_t(getpagesize());
  // A guard page below the stack: a handler that overruns it faults instead
  // of writing over other memory.
  void* base = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  mprotect(base, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(base) + page;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(base, kAltStackSize + page);
    return;
  }
  t_altStack.base = base;
}

std::string crash_dump_path() { return GetModulePathInfo()->szModuleDir + kDumpName; }

bool crash_signal_is_blocked(int sig) {
  // The range check keeps the g_ours index in bounds for any sig passed in by the hooks.
  return g_blocked.load() && sig > 0 && sig < NSIG && g_ours[sig];
}

void crash_hooks_linked() { g_hooksLinked.store(true); }

// The block turns on only when the hooks announced themselves and the handlers are installed;
// otherwise it returns 0 and nothing is blocked.
int block_filter_changes() {
  if (!g_hooksLinked.load() || !g_installed.load()) return 0;
  g_blocked.store(true);
  return 1;
}

int install_crash_handler(CrashCallback callback) {
  // Stored before the lock, so a repeated call only swaps the callback.
  g_callback.store(callback);
  {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (!g_installed.load()) {
      const std::string path = crash_dump_path();
      if (path.size() < sizeof g_dumpPath) {
        std::memcpy(g_dumpPath, path.c_str(), path.size() + 1);
      }  // else: no dump, the process still ends with 255
      // Load what the back trace needs now, not inside the handler.
      void* frames[4];
      backtrace(frames, 4);
      crash_thread_prepare();

      struct sigaction action {};
      action.sa_sigaction = crash_signal_handler;
      // SA_ONSTACK runs the handler on the alternate stack, which is what lets a stack overflow be
      // reported.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      for (int sig : kSignals) {
#ifdef ORVANE_CRASH_SANITIZED
        struct sigaction existing {};
        if (sigaction(sig, nullptr, &existing) == 0) {
          // Which union member is valid depends on SA_SIGINFO. With it, a null sa_sigaction means
          // no handler; without it, SIG_DFL and SIG_IGN count as none.
          const bool hasHandler = (existing.sa_flags & SA_SIGINFO) != 0
                                      ? existing.sa_sigaction != nullptr
                                      : existing.sa_handler != SIG_DFL && existing.sa_handler != SIG_IGN;
          if (hasHandler) continue;  // the sanitizer's own handler stays
        }
#endif
        // Only signals actually taken over are marked, and only those are later refused to other
        // code.
        if (sigaction(sig, &action, nullptr) == 0) g_ours[sig] = true;
      }
      std::set_terminate(crash_terminate_handler);
      // Set last, so block_filter_changes cannot turn the block on before g_ours is complete.
      g_installed.store(true);
    }
  }
  return block_filter_changes();
}
