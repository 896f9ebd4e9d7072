// The command line of the recorder-sim program.
#pragma once

#include <string>
#include <vector>

#include "tools/recorder-sim/recorder_sim.h"

namespace recsim {

struct SimOptions {
  std::string listen = "127.0.0.1";
  int port = 34567;                // of the first recorder; the others follow
  int p2pPort = 34568;             // -1: no peer-to-peer server
  int instances = 1;
  std::vector<std::string> serials;
  RecorderConfig recorder;         // what every recorder shares
  SimLimits limits;                // what the simulator keeps at most
  std::string streamPath;          // live recording from a file
  std::string logPath;             // command log; empty: standard output
  bool help = false;
};

// False with a message for a bad command line. Users from --users FILE are
// read here.
bool parseOptions(const std::vector<std::string>& args, SimOptions* out, std::string* error);
const char* usageText();

// The serial of recorder i: the one given, else "QS" and eight digits.
std::string serialFor(const SimOptions& o, int i);

}  // namespace recsim
