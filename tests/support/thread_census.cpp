// The thread census of the test programs. Linked into every test program:
// the first thread that the program's own code starts leaves an empty file
// named after the program in the folder $ORVANE_THREAD_CENSUS (when that is
// set), so that the check tsan_labels (tools/check-tsan-labels) finds every
// suite with threads of its own by what it does, not by its name or its
// sources. The file is written at once, so a process that ends abnormally is
// counted too. Every program also notes at its start that it ran (a file of
// the same name in the folder's "ran/"): the check then knows which suites
// of the run it must have seen starting threads.
//
// "Its own": the code that asked for the thread, found by walking the stack
// from the call past the C library, the C++ library (std::thread,
// std::async) and the toolkit's core (QThread, QThreadPool), lies in the
// program itself, which holds our libraries (they are static). Threads that
// an encoder or a decoder library starts for its own work are not counted:
// they never run our code.
//
// pthread_create is taken over here, in the program itself (so that the
// C++ library, the toolkit and every other library reach it), and passed on
// to the sanitizer's own (which keeps its books on every thread) or, in a
// build without one, to the C library's.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

std::atomic<bool> g_counted{false};

bool wrapper_module(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  for (const char* prefix : {"libc.so", "libpthread.so", "libstdc++.so", "libQt5Core.so"}) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// The walk starts at the caller of pthread_create below (found by its
// symbol: a sanitizer's own backtrace may stand first).
bool started_by_program(void* const* frames, int n, void* self_function) {
  Dl_info self{};
  if (::dladdr(self_function, &self) == 0) return false;
  int i = 0;
  for (; i < n; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) != 0 && info.dli_saddr == self_function) break;
  }
  for (++i; i < n; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) return false;
    if (info.dli_fbase == self.dli_fbase) return true;
    if (!wrapper_module(info.dli_fname)) return false;
  }
  return false;
}

// An empty file named after the program in the census folder or in its
// sub-folder sub ("ran/"); the folders are made when missing (the test run
// empties the census first).
void note(const char* sub) {
  const char* folder = std::getenv("ORVANE_THREAD_CENSUS");
  if (folder == nullptr || *folder == '\0') return;
  ::mkdir(folder, 0755);
  if (*sub != '\0') ::mkdir((std::string(folder) + "/" + sub).c_str(), 0755);
  const std::string path = std::string(folder) + "/" + sub + program_invocation_short_name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void count() {
  if (g_counted.exchange(true)) return;
  note("");
}

__attribute__((constructor)) void note_run() { note("ran/"); }

}  // namespace

extern "C" __attribute__((noinline)) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                        void* (*start)(void*), void* arg) {
  if (!g_counted.load()) {
    const int saved = errno;
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    if (started_by_program(frames, n, reinterpret_cast<void*>(&pthread_create))) count();
    errno = saved;
  }
  if (__interceptor_pthread_create != nullptr) return __interceptor_pthread_create(thread, attr, start, arg);
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next != nullptr ? next(thread, attr, start, arg) : EAGAIN;
}
