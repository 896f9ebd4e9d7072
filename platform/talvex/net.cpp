/*
 * Gives both ends of the protocol their socket helpers: checking that an address is loopback,
 * splitting "host:port" text, resolving a host to usable endpoints, connecting with a time-out,
 * and sending or reading frames on non-blocking sockets. Each wait is bounded by an absolute
 * deadline in milliseconds from nowMs, so a caller can share one deadline across several calls.
 * Sockets are made non-blocking first, and every wait goes through poll. readFrame keeps unused
 * bytes in the caller's decoder, so the same decoder must be passed on each call for a connection.
 */
#include "platform/talvex/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace talvex::net {

// A monotonic clock, so deadlines do not move when the wall clock is changed; for example, 5 s and
// 250000000 ns give 5250.
int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool remoteAllowed() {
  const char* v = std::getenv("QUILLET_ALLOW_REMOTE");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

bool isLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // An IPv4 loopback address written as IPv6 (::ffff:127.x.y.z).
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  // Any other address family is never loopback.
  return false;
}

// Traces: "[::1]:80" gives host "::1" and port 80; "host:" fails because its digits are empty;
// "[::1]x" fails; "[]" fails because the host is empty.
bool splitHostPort(const std::string& text, std::string* host, int* port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    *host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
  } else {
    const size_t colon = text.find(':');
    // Two or more colons without brackets can only be an IPv6 address, so the whole text is the
    // host and *port is left unchanged.
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      *host = text;  // a bare IPv6 address
      return true;
    }
    *host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (host->empty()) return false;
  if (rest.empty()) return true;
  const std::string digits = rest.substr(1);
  // At most five digits keeps p at 99999 or below, so the loop cannot overflow before the range
  // check.
  if (digits.empty() || digits.size() > 5) return false;
  int p = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + (c - '0');
  }
  if (p < 1 || p > 65535) return false;
  *port = p;
  return true;
}

// getaddrinfo gets no service; the port is written into each copied address instead.
ResolveResult resolve(const std::string& host, uint16_t port, std::vector<Endpoint>* out) {
  out->clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
    return ResolveResult::NotFound;
  }
  const bool anyAllowed = remoteAllowed();
  bool found = false;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    // Entries that would not fit the Endpoint's storage are skipped and do not count as found.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    found = true;
    // found is set before the loopback filter, so a host that only has remote addresses gives
    // Refused rather than NotFound.
    if (!anyAllowed && !isLoopback(a->ai_addr)) continue;
    Endpoint e;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    e.port = port;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&e.address);
      in->sin_port = htons(port);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&e.address);
      in6->sin6_port = htons(port);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    e.text = text;
    out->push_back(e);
  }
  freeaddrinfo(list);
  if (!out->empty()) return ResolveResult::Ok;
  return found ? ResolveResult::Refused : ResolveResult::NotFound;
}

void prepareSocket(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

ConnectResult connectTo(const Endpoint& e, int timeoutMs, int* fd, std::string* why) {
  *fd = -1;
  const int s = ::socket(e.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return ConnectResult::Failed;
  }
  prepareSocket(s);
  // A non-blocking connect normally fails with EINPROGRESS; writability then means the attempt
  // ended, and SO_ERROR tells how.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&e.address), e.length) != 0) {
    if (errno != EINPROGRESS) {
      *why = std::string("connect: ") + std::strerror(errno);
      ::close(s);
      return ConnectResult::Failed;
    }
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - nowMs();
      if (left <= 0) {
        *why = "connect: timed out";
        ::close(s);
        return ConnectResult::Timeout;
      }
      pollfd p{s, POLLOUT, 0};
      const int r = ::poll(&p, 1, int(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        *why = std::string("poll: ") + std::strerror(errno);
        ::close(s);
        return ConnectResult::Failed;
      }
      // When poll times out, the loop goes round again and the deadline check above returns
      // Timeout.
      if (r == 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        *why = std::string("connect: ") + std::strerror(err);
        ::close(s);
        return ConnectResult::Failed;
      }
      break;
    }
  }
  *fd = s;
  return ConnectResult::Ok;
}

// Partial sends move the offset forward; on EAGAIN, or a zero-byte send, it waits for POLLOUT
// until the deadline. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool sendAll(int fd, const uint8_t* data, size_t n, int64_t deadlineMs) {
  size_t off = 0;
  while (off < n) {
    const ssize_t w = ::send(fd, data + off, n - off, MSG_NOSIGNAL);
    if (w > 0) {
      off += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int64_t left = deadlineMs - nowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno != EINTR) return false;
    // A poll time-out or EINTR loops back, and the deadline check ends the wait.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
  return true;
}

// Frames already held by the decoder are returned before the socket is touched, so one recv that
// carried several frames serves several calls.
ReadResult readFrame(int fd, wire::FrameDecoder* decoder, wire::Frame* out, int64_t deadlineMs,
                     std::string* why) {
  uint8_t buf[16384];
  for (;;) {
    switch (decoder->next(out)) {
      case wire::FrameDecoder::Result::Frame:
        return ReadResult::Frame;
      case wire::FrameDecoder::Result::Failed:
        *why = decoder->error();
        return ReadResult::Failed;
      case wire::FrameDecoder::Result::NeedMore:
        break;
    }
    const int64_t left = deadlineMs - nowMs();
    if (left <= 0) {
      *why = "no answer in time";
      return ReadResult::Timeout;
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno != EINTR) {
      *why = std::string("poll: ") + std::strerror(errno);
      return ReadResult::Failed;
    }
    // A zero result (time-out) or EINTR goes round again, and the deadline check decides whether
    // to stop.
    if (r <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // recv returning 0 means the peer closed the connection in order.
    if (n == 0) {
      *why = "connection closed by the peer";
      return ReadResult::Closed;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      *why = std::string("recv: ") + std::strerror(errno);
      return ReadResult::Closed;
    }
    decoder->push(buf, size_t(n));
  }
}

}  // namespace talvex::net
