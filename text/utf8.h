// text/utf8.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 form of one code point, at most four bytes.
class CUtf8Char {
 public:
  // `codePoint` must be a Unicode scalar value (not a surrogate, at most U+10FFFF).
  explicit CUtf8Char(uint32_t codePoint) {
    if (codePoint < 0x80) {
      m_bytes[m_length++] = static_cast<char>(codePoint);
      return;
    }
    if (codePoint < 0x800) {
      m_bytes[m_length++] = static_cast<char>(0xC0 | (codePoint >> 6));
    } else if (codePoint < 0x10000) {
      m_bytes[m_length++] = static_cast<char>(0xE0 | (codePoint >> 12));
      m_bytes[m_length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    } else {
      m_bytes[m_length++] = static_cast<char>(0xF0 | (codePoint >> 18));
      m_bytes[m_length++] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      m_bytes[m_length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    }
    m_bytes[m_length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
  }

  std::string_view View() const { return std::string_view(m_bytes, m_length); }

 private:
  char m_bytes[4] = {};
  size_t m_length = 0;
};

inline void AppendUtf8(std::string& out, uint32_t codePoint) { out += CUtf8Char(codePoint).View(); }
