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

// Whether `text` reads as UTF-8: lead bytes followed by as many continuation bytes as they
// announce, no two-byte form of an ASCII character, nothing cut short. `multiByte` is set when a
// character beyond ASCII is met (and left as it is otherwise).
inline bool ReadsAsUtf8(std::string_view text, bool& multiByte) {
  for (size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || (length == 2 && lead < 0xC2) || k + length > text.size()) return false;
    for (size_t c = 1; c < length; ++c) {
      if ((static_cast<unsigned char>(text[k + c]) & 0xC0) != 0x80) return false;
    }
    multiByte = multiByte || length > 1;
    k += length;
  }
  return true;
}

// Whether `text` reads as UTF-8 with at least one character beyond ASCII: what a name typed on a
// system that speaks UTF-8 is, and Czech text in Windows-1250 practically never.
inline bool IsMultiByteUtf8(std::string_view text) {
  bool multiByte = false;
  return ReadsAsUtf8(text, multiByte) && multiByte;
}
