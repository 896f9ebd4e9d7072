// CInfra: the start and stop of the Infra runtime library.
#include "infra/src/infra.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>


namespace {

// The build stamp the library prints at start, kept as callers and logs know it.
const char kBuildDate[] = "Jun 22 2010";
const char kBuildTime[] = "16:42:15";

std::atomic<bool> s_started{false};
std::once_flag s_atExitOnce;

void stopLibrary() {
  CTimerManager::destroyInstance();  // stops and joins the manager thread first
  CThreadManager::destroyInstance();
  s_started.store(false);
}

// Runs before the destructors of every static object built before start():
// the timer thread no longer runs when they are destroyed, nor does a job a
// timer handed to a pooled thread just before (it may use them too).
void stopAtExit() {
  if (!s_started.load()) return;
  stopLibrary();
  infra_wait_pooled_jobs();
}

}  // namespace

CInfra* CInfra::instance() { return base::Singleton<CInfra>::instance(); }

void CInfra::destroyInstance() { base::Singleton<CInfra>::destroy(); }

CInfra::~CInfra() = default;

bool CInfra::start() {
  printf("\n\nInfra: $Rev: 921 $, Build in:%s, %s\n", kBuildDate, kBuildTime);
  printf("CInfra::start()>>>>>>>>>>\n");
  fflush(stdout);
  CTimerManager::instance()->Start();
  CThreadManager::instance()->SetMainThreadID();
  s_started.store(true);
  std::call_once(s_atExitOnce, [] { std::atexit(&stopAtExit); });
  return true;
}

bool CInfra::stop() {
  stopLibrary();
  return true;
}

bool CInfra::isStarted() const { return s_started.load(); }
