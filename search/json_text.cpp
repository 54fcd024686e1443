// search/json_text.cpp
#include "search/json_text.h"

#include <cstdint>

#include "timetable/code_page.h"

namespace {

// Writes the two- or three-byte form only, so the code point must be at least 0x80 and fit in 16
// bits; e.g. 0xFFFD gives EF BF BD.
void AppendUtf8(CResponseBuffer& out, uint32_t codePoint) {
  char bytes[3];
  size_t length = 0;
  if (codePoint < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (codePoint >> 6));
  } else {
    bytes[length++] = static_cast<char>(0xE0 | (codePoint >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  }
  bytes[length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
  out.Append(std::string_view(bytes, length));
}

}  // namespace

void AppendJsonString(CResponseBuffer& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out.Append('"');
  // Unchanged bytes are appended in one run, only when a byte that needs a change, or the end, is
  // met.
  size_t plain = 0;  // start of the bytes not yet appended that need no change
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') continue;
    out.Append(text.substr(plain, pos - plain));
    plain = pos + 1;
    // Bytes from 0x80 up are mapped through CodePointOfCp1250, and a 0 result becomes U+FFFD.
    if (byte >= 0x80) {
      const uint16_t codePoint = CodePointOfCp1250(byte);
      AppendUtf8(out, codePoint != 0 ? codePoint : 0xFFFD);
    } else if (byte == '"' || byte == '\\') {
      out.Append('\\');
      out.Append(static_cast<char>(byte));
    } else if (byte == '\b') {
      out.Append("\\b");
    } else if (byte == '\f') {
      out.Append("\\f");
    } else if (byte == '\n') {
      out.Append("\\n");
    } else if (byte == '\r') {
      out.Append("\\r");
    } else if (byte == '\t') {
      out.Append("\\t");
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.Append(std::string_view(escape, sizeof escape));
    }
  }
  out.Append(text.substr(plain));
  out.Append('"');
}
