// server/answer_channel.h
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/channel.h"
#include "server/prepared_body.h"

// One piece of an answer kept in memory: bytes of its own, or a prepared body it shares.
struct AnswerPiece {
  std::string owned;
  std::shared_ptr<const CPreparedBody> prepared;

  std::string_view Bytes() const { return prepared ? prepared->WireBytes() : std::string_view(owned); }
};

// Collects a whole answer in memory, byte for byte as a socket channel would put it on the wire:
// each text up to its first NUL byte, then CR LF. A worker builds the answer here, so that it
// never waits on a slow reader; the socket gets the bytes afterwards. The answer is kept in
// pieces: a text given away through SendOwned becomes a piece of its own, not a copy, and a
// prepared body is referred to, not copied.
class CAnswerChannel : public CChannel {
 public:
  void Send(std::string_view text) override {
    text = text.substr(0, text.find('\0'));
    if (m_pieces.empty() || m_lastClosed) m_pieces.emplace_back();
    m_lastClosed = false;
    std::string& piece = m_pieces.back().owned;
    if (piece.size() + text.size() + 2 > piece.capacity()) {
      piece.reserve(std::max(piece.size() + text.size() + 2, 2 * piece.capacity()));
    }
    piece.append(text).append("\r\n");
  }
  void SendOwned(std::string text) override {
    size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    text.append("\r\n");
    m_pieces.push_back({std::move(text), nullptr});
    m_lastClosed = true;
  }
  void SendPrepared(std::shared_ptr<const CPreparedBody> body) override {
    m_pieces.push_back({std::string(), std::move(body)});
    m_lastClosed = true;
  }

  std::vector<AnswerPiece> TakePieces() { return std::move(m_pieces); }

 private:
  std::vector<AnswerPiece> m_pieces;
  bool m_lastClosed = false;  // the last piece takes no more bytes
};
