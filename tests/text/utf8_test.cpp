// tests/text/utf8_test.cpp
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each code point sits at an edge of its UTF-8 length, such as 0x7FF (last of two bytes) and 0x800
// (first of three), and CUtf8Char and AppendUtf8 must agree on it.
TEST(Utf8, EncodesEachLengthUpToItsLastCodePoint) {
  struct Case { const char* name; uint32_t codePoint; std::string bytes; };
  const Case cases[] = {
      {"NUL", 0x0, std::string(1, '\0')},          {"last of one byte", 0x7F, "\x7F"},
      {"first of two", 0x80, "\xC2\x80"},          {"c with caron", 0x10D, "\xC4\x8D"},
      {"last of two", 0x7FF, "\xDF\xBF"},          {"first of three", 0x800, "\xE0\xA0\x80"},
      {"euro", 0x20AC, "\xE2\x82\xAC"},            {"replacement", 0xFFFD, "\xEF\xBF\xBD"},
      {"last of three", 0xFFFF, "\xEF\xBF\xBF"},   {"first of four", 0x10000, "\xF0\x90\x80\x80"},
      {"last of all", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, std::string(CUtf8Char(c.codePoint).View()));
    // The leading "x" shows that AppendUtf8 adds after text already there.
    std::string out = "x";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ("x" + c.bytes, out);
  }
}

}  // namespace
