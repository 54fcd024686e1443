// text/text_scan.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Small readers of text shared by the timetable file, the request and the settings file. Each
// reads bytes exactly as given: no locale, no encoding.

// White space as isspace() has it in the "C" locale: blank, tab, LF, VT, FF and CR.
constexpr bool IsWhiteSpace(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Reads an optional sign and one or more decimal digits of `text` from `pos` on, as strtol would
// read them after its white space. The magnitude saturates at `cap` (1 to 10^17): further digits
// are still read but change nothing, so a caller tells "too large" from the value alone. Returns
// false, leaving `pos` and `value` as they are, when no digit follows the sign; else sets `value`
// (negative for '-') and moves `pos` past the last digit.
inline bool ReadSaturatedDecimal(std::string_view text, size_t& pos, int64_t cap, int64_t& value) {
  size_t at = pos;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (!isDigit(at)) return false;
  int64_t magnitude = 0;
  for (; isDigit(at); ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > cap) magnitude = cap;
  }
  value = negative ? -magnitude : magnitude;
  pos = at;
  return true;
}
