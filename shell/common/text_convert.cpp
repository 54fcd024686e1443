// shell/common/text_convert.cpp
#include "shell/common/text_convert.h"

#include <cstdint>
#include <cstdio>

#include "gtfs/cp1250.h"

namespace {

void AppendUtf8(std::string& out, uint32_t codePoint) {
  // Three bytes at most suffice, since every Windows-1250 character lies below U+10000; e.g. 0x159
  // gives 0xC0|5 = 0xC5, then 0x80|0x19 = 0x99.
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

void AppendEscaped(std::string& out, unsigned char byte) {
  char escape[5];
  // Five bytes hold the backslash, the x, two hex digits and the terminator, so 0x81 becomes
  // "\x81".
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

}  // namespace

std::string Cp1250ToUtf8(std::string_view text, bool escapeControls) {
  std::string out;
  // A quarter extra guesses at two-byte characters; the string grows past it when needed.
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (escapeControls && (byte < 0x20 || byte == 0x7F)) {
        AppendEscaped(out, byte);
      } else {
        out += c;
      }
    } else if (gtfs::Cp1250CodePoint(byte) == 0) {
      AppendEscaped(out, byte);  // no character: show the byte rather than lose it
    } else {
      AppendUtf8(out, gtfs::Cp1250CodePoint(byte));
    }
  }
  return out;
}
