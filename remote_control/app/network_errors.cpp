/*
 * Turns the network layer's own error codes into English reasons and prints them to standard
 * error. quilletNetworkErrorReason returns an empty string for any code not in its switch, and
 * quilletReportNetworkError prints nothing for such a code, so a recorder's code passes without a
 * line on standard error.
 */
#include "remote_control/app/network_errors.h"

#include <cstdio>

#include "platform/talvex/talvex.h"

std::string quilletNetworkErrorReason(int code) {
  switch (code) {
    case kTalvexErrGeneral:
      return "the network layer failed";
    case kTalvexErrNotInitialised:
      return "the network layer is not initialised";
    case kTalvexErrBadArgument:
      return "a value given to the network layer is out of range";
    case kTalvexErrBadHandle:
      return "the login or live view is no longer open";
    case kTalvexErrAddressRefused:
      return "the address is outside loopback (127.0.0.0/8, ::1) and QUILLET_ALLOW_REMOTE is not "
             "set; this program talks only to recorder-sim, which listens on loopback";
    case kTalvexErrTimeout:
      return "the recorder did not answer in time";
    case kTalvexErrConnect:
      return "nothing accepts connections at that address and port (is recorder-sim running?)";
    case kTalvexErrDisconnected:
      return "the connection to the recorder was lost";
    case kTalvexErrProtocol:
      return "the recorder sent something this program does not accept";
    case kTalvexErrRefused:
      return "the recorder refused the request";
    case kTalvexErrNoP2pServer:
      return "a cloud login needs a peer-to-peer server: set SeverSet/SeverIp in Config.ini "
             "(\"host\" or \"host:port\"; recorder-sim prints its own)";
    case kTalvexErrBusy:
      return "the network layer is busy shutting down";
    // An empty string is the signal that the code belongs to the recorder or is unknown.
    default:
      return std::string();
  }
}

void quilletReportNetworkError(const char* what, int code) {
  const std::string reason = quilletNetworkErrorReason(code);
  // An empty reason means the code needs no explanation here.
  if (reason.empty()) return;
  std::fprintf(stderr, "Quillet: %s failed (%d): %s\n", what, code, reason.c_str());
  // The flush makes the line appear at once, even when standard error has been made buffered.
  std::fflush(stderr);
}
