// server/request_head.h
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Collects the head of one request as it arrives, in any pieces: the request line (up to LF,
// CR bytes dropped) and then header lines up to the first line that is blank after trimming
// white space. Of the header lines only the values of "Accept:" lines (the name in any letter
// case) are kept, joined with commas, and of those at most kMaxLineBytes, so a connection costs at
// most twice kMaxLineBytes however much it sends. Reading ends early, as if the connection had broken,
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
  // The Accept header's value as sent (several Accept lines joined with ","); empty without one.
  const std::string& Accept() const { return m_accept; }

 private:
  enum class EStage { kRequestLine, kHeaderLine, kDone };

  EStage m_stage = EStage::kRequestLine;
  std::string m_requestLine;
  std::string m_accept;
  int m_acceptMatched = 0;  // bytes of "accept:" the current header line began with; -1: another name
  size_t m_lineBytes = 0;  // bytes of the current line so far, CR not counted
  bool m_lineBlank = true;
  int m_headerLines = 0;
};

// Whether a client that sent `accept` (an Accept header's value) gets an answer in JSON instead
// of XML: when it names application/json with a quality above 0 and no higher quality for XML or
// HTML (text/xml, application/xml, text/html) or a wildcard (*/*, text/*, application/*). Entries
// are split at commas; type names match in any letter case; parameters other than q are ignored;
// q is 0 to 1 with up to three decimals (default 1), and an entry with another q counts for
// nothing. So "application/json" and "text/html, application/json" give JSON where
// "text/html, application/json;q=0.9", "*/*" and "application/json;q=0" do not.
bool PrefersJson(std::string_view accept);
