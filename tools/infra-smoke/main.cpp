// infra-smoke: a small end-to-end run of the Infra runtime library.
//
// Starts CInfra, runs a periodic timer ("Tick", every 20 ms) and a one-shot
// ("NoName", at once), prints the timer and thread tables while both run,
// stops everything and exits 0.  Exits 1 when a timer did not fire within a
// generous limit (10 s).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "infra/src/infra.h"

namespace {

class Jobs {
 public:
  int OnTick(int parameter) {
    const int n = ++m_ticks;
    printf("tick %d (parameter %d) on thread %u\n", n, parameter, infra_current_thread_id());
    fflush(stdout);
    return 0;
  }
  int OnOnce(int parameter) {
    printf("one-shot (parameter %d) on thread %u\n", parameter, infra_current_thread_id());
    fflush(stdout);
    m_onceDone = true;
    return 0;
  }
  int ticks() const { return m_ticks.load(); }
  bool onceDone() const { return m_onceDone.load(); }

 private:
  std::atomic<int> m_ticks{0};
  std::atomic<bool> m_onceDone{false};
};

template <class Pred>
bool waitFor(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    infra_sleep(2);
  }
  return true;
}

}  // namespace

int main() {
  CInfra::instance()->start();

  int result = 0;
  {
    Jobs jobs;
    CTimer tick("Tick");
    CTimer once;  // "NoName": named after this thread's id
    tick.Start(CDelegate::Bind(&Jobs::OnTick, &jobs), 20, 20, 1, 0);
    once.Start(CDelegate::Bind(&Jobs::OnOnce, &jobs), 0, 0, 2, 0);

    if (!waitFor([&] { return jobs.onceDone() && jobs.ticks() >= 5; })) {
      fprintf(stderr, "infra-smoke: timers did not fire (ticks %d, one-shot %s)\n", jobs.ticks(),
              jobs.onceDone() ? "done" : "not done");
      result = 1;
    }

    infra_dump_timers();
    infra_dump_threads();

    // Teardown: no callback may run once `jobs` is gone.
    tick.StopAndWait();
    once.StopAndWait();
    printf("one-shot called: %s, periodic started: %s\n", once.IsCalled() ? "yes" : "no",
           tick.IsStarted() ? "yes" : "no");
  }

  CInfra::instance()->stop();
  CInfra::destroyInstance();
  printf("infra-smoke: %s\n", result == 0 ? "OK" : "FAILED");
  return result;
}
