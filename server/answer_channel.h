// server/answer_channel.h
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/channel.h"

// Collects a whole answer in memory, byte for byte as a socket channel would put it on the wire:
// each text up to its first NUL byte, then CR LF. A worker builds the answer here, so that it
// never waits on a slow reader; the socket gets the bytes afterwards. The answer is kept in
// pieces: a text given away through SendOwned becomes a piece of its own, not a copy.
class CAnswerChannel : public CChannel {
 public:
  void Send(std::string_view text) override {
    text = text.substr(0, text.find('\0'));
    if (m_pieces.empty() || m_lastGiven) m_pieces.emplace_back();
    m_lastGiven = false;
    std::string& piece = m_pieces.back();
    if (piece.size() + text.size() + 2 > piece.capacity()) {
      piece.reserve(std::max(piece.size() + text.size() + 2, 2 * piece.capacity()));
    }
    piece.append(text).append("\r\n");
  }
  void SendOwned(std::string text) override {
    size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    text.append("\r\n");
    m_pieces.push_back(std::move(text));
    m_lastGiven = true;
  }

  // The answer as one text.
  std::string Bytes() const {
    std::string bytes;
    for (const std::string& piece : m_pieces) bytes += piece;
    return bytes;
  }
  std::vector<std::string> TakePieces() { return std::move(m_pieces); }

 private:
  std::vector<std::string> m_pieces;
  bool m_lastGiven = false;
};
