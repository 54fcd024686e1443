// gtfs/text_converter.h
//
// Names and notes of the feed turned into the bytes of the timetable file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "text/cp1250.h"

namespace gtfs {

// The server reads names of up to 4095 bytes; a name is cut well before, so that " [stop_id]"
// still fits behind it.
constexpr size_t kMaxNameBytes = 2000;

// Texts of the feed as the timetable file holds them: Windows-1250, with the bytes that would
// end a name, a line name or a note early (<, >, ") and control bytes replaced, without blanks
// at either end. Remembers which texts lost characters.
class CTextConverter {
 public:
  std::string Convert(std::string_view utf8) {
    std::string text;
    if (!Utf8ToCp1250(utf8, text) && m_lossy.insert(std::string(utf8)).second) {
      if (m_example.empty()) m_example = utf8;
    }
    for (char& c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '<') {
        c = '(';
      } else if (c == '>') {
        c = ')';
      } else if (c == '"') {
        c = '\'';
      } else if (byte < 0x20 || byte == 0x7F) {
        c = ' ';
      }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() > kMaxNameBytes) {
      text.resize(kMaxNameBytes);
      if (m_cut.insert(std::string(utf8)).second && m_cutExample.empty()) {
        // The example's start, cut where a UTF-8 character begins.
        size_t end = std::min<size_t>(utf8.size(), 40);
        while (end > 0 && end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        m_cutExample = utf8.substr(0, end);
      }
    }
    return text;
  }

  int64_t LossyCount() const { return static_cast<int64_t>(m_lossy.size()); }
  const std::string& Example() const { return m_example; }
  // Texts cut at kMaxNameBytes, and the first 40 bytes or so of one of them (UTF-8).
  int64_t CutCount() const { return static_cast<int64_t>(m_cut.size()); }
  const std::string& CutExample() const { return m_cutExample; }

 private:
  std::unordered_set<std::string> m_lossy;
  std::string m_example;
  std::unordered_set<std::string> m_cut;
  std::string m_cutExample;
};

}  // namespace gtfs
