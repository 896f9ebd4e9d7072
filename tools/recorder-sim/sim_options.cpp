/*
 * Turns the recorder-sim command line into SimOptions. parseOptions first sets the test-pattern
 * defaults, then walks the arguments once. Each option takes its value through a lambda that moves
 * the index past it and checks it with the small converters below. The first bad value ends the
 * parse with a message. Later options override earlier ones, except --user, --users,
 * --config-error and --config-delay, which add entries. usageText is the help text, and serialFor
 * gives recorder i its serial.
 */
#include "tools/recorder-sim/sim_options.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

namespace recsim {

namespace {

// Accepts an optional leading minus and decimal digits only, so "+5", " 5" and "5k" fail. The
// 11-character cap admits "-2147483648". The bounds are inclusive and *out is written only on
// success.
bool toInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty() || s.size() > 11) return false;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    i = 1;
    // A lone "-" has no digits and is rejected.
    if (s.size() == 1) return false;
  }
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  // The range is checked after the sign is applied, so "-5" with lo = -1 fails, and "65536" with
  // hi = 65535 fails.
  if (v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Splits at the first lowercase 'x' and takes 16..16384 on each side, so "1920x1080" gives 1920
// and 1080 while "1920X1080" fails. If only the height is bad, *w has already been written.
bool toSize(const std::string& s, int* w, int* h) {
  const size_t x = s.find('x');
  return x != std::string::npos && toInt(s.substr(0, x), 16, 16384, w) &&
         toInt(s.substr(x + 1), 16, 16384, h);
}

// "A:B" with two integers.
bool toPair(const std::string& s, long loA, long hiA, long loB, long hiB, int* a, int* b) {
  // Splits at the first colon, so a negative second part such as "3:-5" still parses.
  const size_t c = s.find(':');
  return c != std::string::npos && toInt(s.substr(0, c), loA, hiA, a) &&
         toInt(s.substr(c + 1), loB, hiB, b);
}

// The name runs up to the first colon and must be 1..63 characters. The password is everything
// after it, so it may hold further colons or be empty ("admin:"), and it may be at most 255 bytes.
bool toUser(const std::string& s, User* u) {
  const size_t c = s.find(':');
  if (c == std::string::npos || c == 0 || c > 63) return false;
  u->name = s.substr(0, c);
  u->password = s.substr(c + 1);
  return u->password.size() <= 255;
}

// Error codes are accepted down to one above int's minimum. The L keeps the sum in long.
constexpr long kMinCode = std::numeric_limits<int>::min() + 1L;

}  // namespace

const char* usageText() {
  return
      "usage: recorder-sim [options]\n"
      "Our recorder simulator: the peer of the remote control's network layer.\n"
      "It listens on loopback addresses only unless QUILLET_ALLOW_REMOTE=1 is set.\n"
      "\n"
      "  --listen ADDR            listen address (127.0.0.1)\n"
      "  --port N                 first recorder's port (34567; 0: any free port)\n"
      "  --instances N            recorders on ports N, N+1, ... (1)\n"
      "  --serial S[,S...]        cloud serials of the recorders (QS00000001, ...)\n"
      "  --p2p-port N             peer-to-peer server's port (34568; 0: any; -1: none)\n"
      "  --user NAME:PASSWORD     a user (repeatable; none given: admin, empty password)\n"
      "  --users FILE             users from a file, one NAME:PASSWORD a line, # comments\n"
      "  --channels N             camera channels (4); the live channel is numbered after them\n"
      "  --extra-channels N       further channels, counted into the live channel's number (0)\n"
      "  --no-remote-control      the system functions say remote control is not supported\n"
      "  --resolution WxH         screen size (1920x1080)\n"
      "  --resolution-change S:WxH  report WxH from S seconds after the start\n"
      "  --login-error CODE       answer every login with this error code\n"
      "  --agent                  cloud logins come through an agent (last error -11609)\n"
      "  --config-error Q:CODE    answer configuration query Q with this error (repeatable)\n"
      "  --config-delay Q:MS      answer configuration query Q this much later (repeatable)\n"
      "  --command-delay MS       answer every command this much later (a slow recorder or a\n"
      "                           long round trip)\n"
      "  --refuse-live CODE       refuse live view with this error code\n"
      "  --drop-after S           drop each login's connection S seconds after it began\n"
      "  --drop-at-live           drop the connection instead of answering a live view request\n"
      "  --stream FILE            the live channel plays this recorder-stream recording\n"
      "  --video-size WxH         else it plays a test pattern of this size (704x576)\n"
      "  --video-seconds N        of this length, in a loop (4)\n"
      "  --unpaced                send live data as fast as it is taken, not at its frame rate\n"
      "  --idle-timeout S         close a logged-in session that sends nothing (not even a\n"
      "                           keep-alive) for S seconds (180)\n"
      "  --log FILE               command log (standard output): a line per command with\n"
      "                           the process id the client claims and the command's bytes,\n"
      "                           control bytes and line breaks escaped\n"
      "  --help\n"
      "\n"
      "SIGUSR1 drops the connection of every login at once (as a network failure\n"
      "would); SIGINT or SIGTERM stops the simulator.\n";
}

// Serials given on the command line are used by index. Past them the serial is "QS" and i+1 in
// eight zero-padded digits. For example, i = 0 gives QS00000001, the RecorderConfig default, and i
// = 2 with one serial given gives QS00000003.
std::string serialFor(const SimOptions& o, int i) {
  if (size_t(i) < o.serials.size()) return o.serials[size_t(i)];
  char buf[16];
  std::snprintf(buf, sizeof buf, "QS%08d", i + 1);
  return buf;
}

bool parseOptions(const std::vector<std::string>& args, SimOptions* o, std::string* error) {
  // These replace the RecorderConfig defaults before any argument is read, so --video-size and
  // --video-seconds still override them. They match what usageText advertises.
  o->recorder.videoWidth = 704;
  o->recorder.videoHeight = 576;
  o->recorder.videoSeconds = 4;
  auto bad = [&](const std::string& what) {
    *error = what;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument and advances i so the loop does not treat it as an option. It
    // returns false when the option is last.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    std::string v;
    int n = 0, m = 0;
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--listen") {
      if (!value(&o->listen) || o->listen.empty()) return bad("--listen needs an address");
    } else if (a == "--port") {
      if (!value(&v) || !toInt(v, 0, 65535, &o->port)) return bad("--port needs 0..65535");
    } else if (a == "--p2p-port") {
      if (!value(&v) || !toInt(v, -1, 65535, &o->p2pPort)) return bad("--p2p-port needs -1..65535");
    } else if (a == "--instances") {
      if (!value(&v) || !toInt(v, 1, 64, &o->instances)) return bad("--instances needs 1..64");
    } else if (a == "--serial") {
      if (!value(&v) || v.empty()) return bad("--serial needs a serial");
      // A second --serial replaces the earlier list rather than extending it.
      o->serials.clear();
      size_t start = 0;
      for (;;) {
        const size_t c = v.find(',', start);
        // Each comma-separated piece must be 1..63 characters, so "A,,B" or a trailing comma is
        // rejected.
        const std::string s = v.substr(start, c == std::string::npos ? std::string::npos : c - start);
        if (s.empty() || s.size() > 63) return bad("--serial: empty or too long serial");
        o->serials.push_back(s);
        if (c == std::string::npos) break;
        start = c + 1;
      }
    } else if (a == "--user") {
      User u;
      if (!value(&v) || !toUser(v, &u)) return bad("--user needs NAME:PASSWORD");
      o->recorder.users.push_back(u);
    } else if (a == "--users") {
      if (!value(&v)) return bad("--users needs a file");
      std::ifstream in(v);
      if (!in) return bad("cannot read " + v);
      std::string line;
      int lineNo = 0;
      while (std::getline(in, line)) {
        ++lineNo;
        // Drops a trailing carriage return so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a '#' in the first column makes a comment, and blank lines are skipped.
        if (line.empty() || line[0] == '#') continue;
        User u;
        if (!toUser(line, &u)) return bad(v + ":" + std::to_string(lineNo) + ": not NAME:PASSWORD");
        o->recorder.users.push_back(u);
      }
    } else if (a == "--channels") {
      if (!value(&v) || !toInt(v, 0, 1024, &o->recorder.cameraChannels)) return bad("--channels needs 0..1024");
    } else if (a == "--extra-channels") {
      if (!value(&v) || !toInt(v, 0, 1024, &o->recorder.extraChannels)) {
        return bad("--extra-channels needs 0..1024");
      }
    } else if (a == "--no-remote-control") {
      o->recorder.remoteControl = false;
    } else if (a == "--resolution") {
      if (!value(&v) || !toSize(v, &o->recorder.screenWidth, &o->recorder.screenHeight)) {
        return bad("--resolution needs WxH");
      }
    } else if (a == "--resolution-change") {
      // If the value is missing, c stays npos and the same message is given as for a malformed
      // value.
      const size_t c = value(&v) ? v.find(':') : std::string::npos;
      if (c == std::string::npos || !toInt(v.substr(0, c), 0, 86400, &n) ||
          !toSize(v.substr(c + 1), &o->recorder.changedWidth, &o->recorder.changedHeight)) {
        return bad("--resolution-change needs SECONDS:WxH");
      }
      // At most 86400 s gives 86,400,000 ms, which fits an int. The max turns "0:WxH" into 1 ms,
      // so the field never keeps its default 0.
      o->recorder.resolutionChangeAfterMs = std::max(n * 1000, 1);
    } else if (a == "--login-error") {
      // Only negative codes are taken: -1 down to kMinCode.
      if (!value(&v) || !toInt(v, kMinCode, -1, &o->recorder.loginError)) {
        return bad("--login-error needs a negative code");
      }
    } else if (a == "--agent") {
      o->recorder.agent = true;
    } else if (a == "--config-error") {
      // Queries range from kMinCode to 2^30 and codes must be negative. Repeating a query replaces
      // its earlier code through the map.
      if (!value(&v) || !toPair(v, kMinCode, 1L << 30, kMinCode, -1, &n, &m)) {
        return bad("--config-error needs QUERY:CODE with a negative code");
      }
      o->recorder.configErrors[n] = m;
    } else if (a == "--config-delay") {
      if (!value(&v) || !toPair(v, kMinCode, 1L << 30, 0, 600000, &n, &m)) {
        return bad("--config-delay needs QUERY:MS");
      }
      o->recorder.configDelayMs[n] = m;
    } else if (a == "--command-delay") {
      if (!value(&v) || !toInt(v, 0, 600000, &o->recorder.commandDelayMs)) {
        return bad("--command-delay needs 0..600000 ms");
      }
    } else if (a == "--refuse-live") {
      if (!value(&v) || !toInt(v, kMinCode, -1, &o->recorder.liveError)) {
        return bad("--refuse-live needs a negative code");
      }
    } else if (a == "--drop-at-live") {
      o->recorder.dropAtLive = true;
    } else if (a == "--drop-after") {
      // From 1 to 86400 seconds, stored in milliseconds; the largest value still fits an int.
      if (!value(&v) || !toInt(v, 1, 86400, &n)) return bad("--drop-after needs 1..86400 seconds");
      o->recorder.dropAfterMs = n * 1000;
    } else if (a == "--stream") {
      if (!value(&o->streamPath) || o->streamPath.empty()) return bad("--stream needs a file");
    } else if (a == "--video-size") {
      // Both dimensions must be even as well as within 16..16384.
      if (!value(&v) || !toSize(v, &o->recorder.videoWidth, &o->recorder.videoHeight) ||
          o->recorder.videoWidth % 2 != 0 || o->recorder.videoHeight % 2 != 0) {
        return bad("--video-size needs WxH, even numbers");
      }
    } else if (a == "--video-seconds") {
      if (!value(&v) || !toInt(v, 1, 3600, &o->recorder.videoSeconds)) return bad("--video-seconds needs 1..3600");
    } else if (a == "--unpaced") {
      o->recorder.paced = false;
    } else if (a == "--idle-timeout") {
      if (!value(&v) || !toInt(v, 1, 86400, &n)) return bad("--idle-timeout needs 1..86400 seconds");
      // This goes into the simulator's limits, not the shared RecorderConfig.
      o->limits.idleMs = n * 1000;
    } else if (a == "--log") {
      if (!value(&o->logPath) || o->logPath.empty()) return bad("--log needs a file");
    } else {
      return bad("unknown option " + a);
    }
  }
  // The check runs after every argument is read, so option order does not matter. For example,
  // --port 65530 --instances 10 needs 65539 and fails. Port 0 skips the check because each
  // recorder then takes any free port.
  if (o->port != 0 && o->port + o->instances - 1 > 65535) return bad("ports past 65535");
  return true;
}

}  // namespace recsim
