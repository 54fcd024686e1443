// gtfs/text_converter.h
//
// Names and notes of the feed turned into the bytes of the timetable file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "gtfs/cp1250.h"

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
    if (text.size() > kMaxNameBytes) text.resize(kMaxNameBytes);
    return text;
  }

  int64_t LossyCount() const { return static_cast<int64_t>(m_lossy.size()); }
  const std::string& Example() const { return m_example; }

 private:
  std::unordered_set<std::string> m_lossy;
  std::string m_example;
};

}  // namespace gtfs
