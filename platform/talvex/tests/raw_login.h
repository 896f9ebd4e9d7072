// A login made by hand over the wire, without the layer's client: for tests
// and benchmarks whose client then misbehaves (never reads, floods) in ways
// the layer's own client never would.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talvex/auth.h"
#include "platform/talvex/net.h"
#include "platform/talvex/wire.h"

namespace talvex_test {

// Connects to 127.0.0.1:port and logs `user` in by address mode with
// `password`, each send and each answer awaited up to waitMs. The connected
// socket once the recorder accepted the login, or -1 (the socket closed).
inline int rawLogin(uint16_t port, const std::string& user, const std::string& password, int waitMs) {
  namespace wire = talvex::wire;
  namespace net = talvex::net;
  std::vector<net::Endpoint> endpoints;
  int fd = -1;
  std::string why;
  if (net::resolve("127.0.0.1", port, &endpoints) != net::ResolveResult::Ok ||
      net::connectTo(endpoints.front(), 5000, &fd, &why) != net::ConnectResult::Ok) {
    return -1;
  }
  wire::ClientMessage hello;
  hello.type = wire::ClientMessageType::Hello;
  hello.mode = "address";
  hello.user = user;
  hello.pid = getpid();
  std::vector<uint8_t> bytes = wire::encodeClientMessage(hello);
  wire::FrameDecoder decoder;
  wire::Frame frame;
  wire::ServerMessage challenge, result;
  talvex::auth::Key key{};
  wire::ClientMessage proof;
  proof.type = wire::ClientMessageType::Login;
  const bool ok =
      net::sendAll(fd, bytes.data(), bytes.size(), net::nowMs() + waitMs) &&
      net::readFrame(fd, &decoder, &frame, net::nowMs() + waitMs, &why) == net::ReadResult::Frame &&
      wire::decodeServerMessage(frame, &challenge, &why) &&
      challenge.type == wire::ServerMessageType::Challenge &&
      talvex::auth::deriveKey(password, challenge.salt, &key) &&
      [&] {
        proof.clientNonce = talvex::auth::randomBytes(talvex::auth::kNonceBytes);
        proof.proof = talvex::auth::proof(key, challenge.nonce, proof.clientNonce, user);
        bytes = wire::encodeClientMessage(proof);
        return net::sendAll(fd, bytes.data(), bytes.size(), net::nowMs() + waitMs);
      }() &&
      net::readFrame(fd, &decoder, &frame, net::nowMs() + waitMs, &why) == net::ReadResult::Frame &&
      wire::decodeServerMessage(frame, &result, &why) &&
      result.type == wire::ServerMessageType::LoginResult && result.result == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace talvex_test
