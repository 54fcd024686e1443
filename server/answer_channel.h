// server/answer_channel.h
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "server/channel.h"

// Collects a whole answer in memory, byte for byte as a socket channel would put it on the wire:
// each text up to its first NUL byte, then CR LF. A worker builds the answer here, so that it
// never waits on a slow reader; the socket gets the bytes afterwards.
class CAnswerChannel : public CChannel {
 public:
  void Send(std::string_view text) override {
    m_bytes.append(text.substr(0, text.find('\0'))).append("\r\n");
  }

  const std::string& Bytes() const { return m_bytes; }
  std::string TakeBytes() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};
