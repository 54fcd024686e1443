// server/answer_channel.h
#pragma once

#include <algorithm>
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
    text = text.substr(0, text.find('\0'));
    // One allocation for a body of megabytes, not a second, doubled one for its CR LF.
    if (m_bytes.size() + text.size() + 2 > m_bytes.capacity()) {
      m_bytes.reserve(std::max(m_bytes.size() + text.size() + 2, 2 * m_bytes.capacity()));
    }
    m_bytes.append(text).append("\r\n");
  }

  const std::string& Bytes() const { return m_bytes; }
  std::string TakeBytes() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};
