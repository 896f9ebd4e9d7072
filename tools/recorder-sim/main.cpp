// recorder-sim: runs simulated recorders (and their peer-to-peer server) on
// loopback until it is interrupted. See usageText() for the switches.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/recorder-sim/recorder_sim.h"
#include "tools/recorder-sim/sim_options.h"

int main(int argc, char** argv) {
  // Every session has a thread of its own. Two allocator pools for all of
  // them, and large buffers always mapped on their own, so that what a
  // session freed goes back to the system instead of staying in a pool
  // of its thread (the simulator trims the pools as sessions end).
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::vector<std::string> args(argv + 1, argv + argc);
  recsim::SimOptions o;
  std::string error;
  if (!recsim::parseOptions(args, &o, &error)) {
    std::fprintf(stderr, "recorder-sim: %s\n%s", error.c_str(), recsim::usageText());
    return 2;
  }
  if (o.help) {
    std::fputs(recsim::usageText(), stdout);
    return 0;
  }
  if (!o.streamPath.empty()) {
    std::ifstream in(o.streamPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "recorder-sim: cannot read %s\n", o.streamPath.c_str());
      return 1;
    }
    o.recorder.stream = std::make_shared<const std::vector<uint8_t>>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::FILE* log = stdout;
  if (!o.logPath.empty()) {
    log = std::fopen(o.logPath.c_str(), "ae");
    if (log == nullptr) {
      std::fprintf(stderr, "recorder-sim: cannot write %s\n", o.logPath.c_str());
      return 1;
    }
  }

  // Signals are taken by sigwait below, on this thread only.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  recsim::Simulator sim(o.listen, o.limits);
  sim.setCommandLog(log);
  for (int i = 0; i < o.instances; ++i) {
    recsim::RecorderConfig rc = o.recorder;
    rc.serial = recsim::serialFor(o, i);
    rc.port = uint16_t(o.port == 0 ? 0 : o.port + i);
    const int r = sim.addRecorder(rc, &error);
    if (r < 0) {
      std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
      return 1;
    }
    std::string users;
    for (const recsim::User& u : rc.users.empty() ? std::vector<recsim::User>{{"admin", ""}} : rc.users) {
      users += (users.empty() ? "" : ",") + u.name;
    }
    std::printf("recorder-sim: recorder %d serial %s on %s:%u, live channel %d, screen %dx%d, users %s\n",
                i + 1, rc.serial.c_str(), o.listen.c_str(), unsigned(sim.port(r)), sim.liveChannel(r),
                rc.screenWidth, rc.screenHeight, users.c_str());
  }
  if (o.p2pPort >= 0) {
    if (!sim.startP2p(uint16_t(o.p2pPort), &error)) {
      std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
      return 1;
    }
    std::printf("recorder-sim: peer-to-peer server on %s:%u\n", o.listen.c_str(), unsigned(sim.p2pPort()));
  }
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&set, &sig) == 0 && sig == SIGUSR1) {
    // A network failure on demand: every login loses its connection.
    std::printf("recorder-sim: dropping every connection\n");
    std::fflush(stdout);
    for (int r = 0; r < sim.recorderCount(); ++r) sim.dropConnections(r);
  }
  std::printf("recorder-sim: stopping\n");
  sim.stop();
  if (log != stdout) std::fclose(log);
  return 0;
}
