// text/json_text.cpp
#include "text/json_text.h"

#include <cstdint>

#include "text/cp1250.h"
#include "text/utf8.h"

void AppendJsonString(CResponseBuffer& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out.Append('"');
  // Bytes that need no change are copied in runs rather than one at a time.
  size_t plain = 0;  // start of the bytes not yet appended that need no change
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Printable ASCII other than the quote and backslash only extends the pending run.
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') continue;
    // The pending run is flushed before the escaped byte so the output keeps the input's order.
    out.Append(text.substr(plain, pos - plain));
    plain = pos + 1;
    if (byte >= 0x80) {
      const uint16_t codePoint = Cp1250CodePoint(byte);
      // An undefined byte has code point 0 and is written as U+FFFD, which keeps the output valid
      // UTF-8.
      out.Append(CUtf8Char(codePoint != 0 ? codePoint : 0xFFFD).View());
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
  // Flushes the run after the last escaped byte, or the whole text when nothing needed escaping.
  out.Append(text.substr(plain));
  out.Append('"');
}
