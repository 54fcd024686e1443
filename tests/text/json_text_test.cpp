// tests/text/json_text_test.cpp
// JSON strings of Windows-1250 names: escaping and the conversion to UTF-8.
#include "text/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Json(std::string_view text) {
  CResponseBuffer out;
  AppendJsonString(out, text);
  return out.Take();
}

TEST(AppendJsonString, EscapesWhatJsonMustAndWritesUtf8) {
  struct Case { const char* name; std::string text, json; };
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"plain", "Praha hl.n.", "\"Praha hl.n.\""},
      {"quote and backslash", "Na \"Kopci\" \\ 2", "\"Na \\\"Kopci\\\" \\\\ 2\""},
      {"markup and slash stay", "</Stanice> & <a>", "\"</Stanice> & <a>\""},
      // Žďánice: Ž U+017D, ď U+010F, á U+00E1
      {"Czech letters", "\x8E\xEF\xE1nice", "\"\xC5\xBD\xC4\x8F\xC3\xA1nice\""},
      // € U+20AC, „ U+201E, “ U+201C, ˙ U+02D9 (the last byte)
      {"three-byte characters", "\x80\x84\x93\xFF", "\"\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\x9C\xCB\x99\""},
      {"undefined bytes", "a\x81\x83\x88\x90\x98z",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("a\0b\x01\x1B\x1F\x7F", 7), "\"a\\u0000b\\u0001\\u001b\\u001f\x7F\""},
      {"escape at both ends", "\"x\"", "\"\\\"x\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.json, Json(c.text));
  }
}

// Every byte at once: whatever a name holds, the string ends at its own closing quote and holds
// no raw control byte, so a client's parser takes it whole.
TEST(AppendJsonString, AnyBytesGiveOneWellFormedString) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string json = Json(every + every);
  ASSERT_GE(json.size(), 2u);
  EXPECT_EQ('"', json.front());
  EXPECT_EQ('"', json.back());
  for (size_t pos = 1; pos + 1 < json.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(json[pos]);
    ASSERT_GE(byte, 0x20) << "raw control byte at " << pos;
    if (byte == '\\') {
      ++pos;  // the escaped character, never the end of the string
      ASSERT_LT(pos + 1, json.size());
    } else {
      ASSERT_NE('"', json[pos]) << "unescaped quote at " << pos;
    }
  }
}

}  // namespace
