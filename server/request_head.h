// server/request_head.h
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Collects the head of one request as it arrives, in any pieces: the request line (up to LF,
// CR bytes dropped) and then header lines, which are skipped up to the first line that is blank
// after trimming white space. Only the request line is kept, so a connection costs at most
// kMaxLineBytes however much it sends. Reading ends early, as if the connection had broken,
// when a line is longer than kMaxLineBytes (CR bytes not counted) or more than kMaxHeaderLines header lines arrive;
// what was read counts as usual.
class CRequestHead {
 public:
  static constexpr size_t kMaxLineBytes = 8192;
  static constexpr int kMaxHeaderLines = 100;

  // Takes received bytes; returns the number used. Once the head is complete the rest is left
  // unused (it is unread input to be drained).
  size_t Feed(std::string_view bytes);
  // The connection ended, broke or ran out of time: the head is what was read so far.
  void Finish() { m_stage = EStage::kDone; }
  bool IsComplete() const { return m_stage == EStage::kDone; }
  const std::string& RequestLine() const { return m_requestLine; }

 private:
  enum class EStage { kRequestLine, kHeaderLine, kDone };

  EStage m_stage = EStage::kRequestLine;
  std::string m_requestLine;
  size_t m_lineBytes = 0;  // bytes of the current line so far, CR not counted
  bool m_lineBlank = true;
  int m_headerLines = 0;
};
