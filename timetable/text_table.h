// timetable/text_table.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Many short texts in one block of bytes, each named by its number: a text costs its bytes and
// four more, where a std::string of its own would cost a heap block beyond 15 bytes.
class CTextTable {
 public:
  // Adds `text` and returns its number.
  uint32_t Add(std::string_view text) {
    m_bytes.append(text);
    m_ends.push_back(static_cast<uint32_t>(m_bytes.size()));
    return static_cast<uint32_t>(m_ends.size() - 1);
  }
  std::string_view operator[](uint32_t number) const {
    const uint32_t begin = number == 0 ? 0 : m_ends[number - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[number] - begin);
  }
  size_t size() const { return m_ends.size(); }
  void ShrinkToFit() {
    m_bytes.shrink_to_fit();
    m_ends.shrink_to_fit();
  }

 private:
  std::string m_bytes;
  std::vector<uint32_t> m_ends;  // where each text ends in m_bytes
};
