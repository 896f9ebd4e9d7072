// Sockets for both ends of the protocol: addresses (loopback only unless
// QUILLET_ALLOW_REMOTE=1), connecting with a time-out, non-blocking sends
// and frame reads bounded by a deadline.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/talvex/wire.h"

namespace talvex::net {

// Milliseconds on CLOCK_MONOTONIC.
int64_t nowMs();

// True when the environment variable QUILLET_ALLOW_REMOTE is exactly "1".
bool remoteAllowed();
bool isLoopback(const sockaddr* sa);

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;  // numeric address
  uint16_t port = 0;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port"; port stays as given
// when the text names none. False for a malformed text or port.
bool splitHostPort(const std::string& text, std::string* host, int* port);

enum class ResolveResult { Ok, NotFound, Refused };
// The addresses of a host (a numeric address or a name), loopback ones only
// unless remote addresses are allowed: Refused when the host has addresses
// but none may be used.
ResolveResult resolve(const std::string& host, uint16_t port, std::vector<Endpoint>* out);

enum class ConnectResult { Ok, Timeout, Failed };
// A connected non-blocking TCP socket (close-on-exec, no delay) in *fd.
ConnectResult connectTo(const Endpoint& e, int timeoutMs, int* fd, std::string* why);

// Sends every byte before the deadline (ms on nowMs's clock) on a
// non-blocking socket. False on an error or when the deadline passed.
bool sendAll(int fd, const uint8_t* data, size_t n, int64_t deadlineMs);

enum class ReadResult { Frame, Timeout, Closed, Failed };
// Reads until the decoder gives a frame or the deadline passes.
ReadResult readFrame(int fd, wire::FrameDecoder* decoder, wire::Frame* out, int64_t deadlineMs,
                     std::string* why);

// Sets close-on-exec and non-blocking mode; TCP_NODELAY for TCP sockets.
void prepareSocket(int fd);

}  // namespace talvex::net
