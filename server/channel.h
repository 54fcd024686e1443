// server/channel.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/prepared_body.h"

// Where an answer goes: the connection's socket in the server, a string in tests.
class CChannel {
 public:
  virtual ~CChannel() = default;

  // Sends `text` up to its first NUL byte (all of it when it holds none), then CR LF. A failed
  // send is not reported: a peer that has gone away is nobody's error.
  virtual void Send(std::string_view text) = 0;
  // The same as Send, for a text the caller gives away: a channel that keeps what it sends may
  // take the storage over instead of copying megabytes.
  virtual void SendOwned(std::string text) { Send(text); }
  // The same as Send, for a body built once and shared: a channel that keeps what it sends may
  // keep a reference instead of a copy.
  virtual void SendPrepared(std::shared_ptr<const CPreparedBody> body) { Send(body->Text()); }
};
