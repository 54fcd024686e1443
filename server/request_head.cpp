// server/request_head.cpp
#include "server/request_head.h"

#include <algorithm>

#include "text/text_scan.h"

namespace {

// Lower case and ending in the colon: each header byte is lowered before it is compared, and the
// colon makes a longer name such as "Accept-Encoding:" fail at its '-'.
constexpr std::string_view kAcceptName = "accept:";

// Lowers ASCII letters only; every other byte, including bytes above 127, comes back unchanged.
char Lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A quality value, "0" to "1" with up to three decimals, as thousandths; -1 for anything else.
int ReadQuality(std::string_view text) {
  // Worked values: "0.5" gives 0 + 5*100 = 500, "1" gives 1000, and "1.5" gives 1500, which the
  // final check turns into -1.
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int value = (text[0] - '0') * 1000;
  if (text.size() > 1) {
    // A size above 5 means more than three decimals, as in "0.1234".
    if (text[1] != '.' || text.size() > 5) return -1;
    int scale = 100;
    for (char digit : text.substr(2)) {
      if (digit < '0' || digit > '9') return -1;
      value += (digit - '0') * scale;
      scale /= 10;
    }
  }
  return value <= 1000 ? value : -1;
}

}  // namespace

bool PrefersJson(std::string_view accept) {
  int json = 0, other = 0;  // the highest quality given to each, in thousandths
  while (!accept.empty()) {
    // When there is no comma, find returns npos, and the min turns it into the whole rest, so the
    // last entry needs no comma.
    const size_t comma = std::min(accept.find(','), accept.size());
    std::string_view entry = accept.substr(0, comma);
    // The min keeps comma + 1 from going past the end when no comma was found. Empty entries, such
    // as the one after a trailing comma, leave a type that matches nothing.
    accept.remove_prefix(std::min(comma + 1, accept.size()));
    const size_t semicolon = std::min(entry.find(';'), entry.size());
    const std::string_view type = Trim(entry.substr(0, semicolon));
    // Either empty or starting at a ';', which the inner loop drops before reading each parameter.
    std::string_view parameters = entry.substr(semicolon);
    int quality = 1000;
    while (!parameters.empty()) {
      parameters.remove_prefix(1);  // the ';'
      const size_t next = std::min(parameters.find(';'), parameters.size());
      const std::string_view parameter = Trim(parameters.substr(0, next));
      parameters.remove_prefix(next);
      const size_t equals = parameter.find('=');
      if (equals != std::string_view::npos && SameLetters(Trim(parameter.substr(0, equals)), "q")) {
        // When an entry has several q parameters, the last one wins.
        quality = ReadQuality(Trim(parameter.substr(equals + 1)));
      }
    }
    // An entry with an unreadable q is skipped entirely, not counted at quality 0.
    if (quality < 0) continue;
    if (SameLetters(type, "application/json")) {
      json = std::max(json, quality);
    } else {
      for (std::string_view rival : {"text/xml", "application/xml", "text/html", "*/*", "text/*", "application/*"}) {
        if (SameLetters(type, rival)) other = std::max(other, quality);
      }
    }
  }
  return json > 0 && json >= other;
}

size_t CRequestHead::Feed(std::string_view bytes) {
  size_t used = 0;
  // Stops at the byte that completes the head, so the bytes after it are not counted in the
  // result.
  while (used < bytes.size() && m_stage != EStage::kDone) {
    char byte = bytes[used++];
    if (byte == '\n') {
      if (m_stage == EStage::kRequestLine) {
        m_stage = EStage::kHeaderLine;
      } else if (m_lineBlank || ++m_headerLines > kMaxHeaderLines) {
        m_stage = EStage::kDone;
      }
      m_lineBytes = 0;
      // A new line starts matching the name afresh, and a line holding only white space or CR
      // stays blank.
      m_acceptMatched = 0;
      m_lineBlank = true;
      continue;
    }
    if (byte == '\r') continue;  // dropped wherever it stands, and not counted
    // The byte that breaks the limit has already been counted as used, so Feed's result includes
    // it.
    if (++m_lineBytes > kMaxLineBytes) {
      m_stage = EStage::kDone;
      break;
    }
    if (m_stage == EStage::kRequestLine) {
      m_requestLine.push_back(byte);
      continue;
    }
    if (!IsWhiteSpace(byte)) m_lineBlank = false;
    // After the colon, every byte goes in, including leading spaces; PrefersJson trims them.
    if (m_acceptMatched == static_cast<int>(kAcceptName.size())) {
      // The cap covers all Accept lines together. Bytes beyond it are still consumed but dropped.
      if (m_accept.size() < kMaxLineBytes) m_accept.push_back(byte);
    } else if (m_acceptMatched >= 0) {
      // A mismatch sets -1, which stops matching for the rest of the line. A line beginning with
      // white space never matches.
      m_acceptMatched = Lower(byte) == kAcceptName[static_cast<size_t>(m_acceptMatched)] ? m_acceptMatched + 1 : -1;
      // A second Accept line adds its entries to the first one's.
      if (m_acceptMatched == static_cast<int>(kAcceptName.size()) && !m_accept.empty() &&
          m_accept.size() < kMaxLineBytes) {
        // Added only when there is room, so the joined value never exceeds kMaxLineBytes.
        m_accept.push_back(',');
      }
    }
  }
  return used;
}
