// The census's own probe: starts one thread, so that the check tsan_labels
// sees the census work in this build before it trusts what it found.
#include <thread>

int main() {
  std::thread t([] {});
  t.join();
  return 0;
}
