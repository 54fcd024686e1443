// tests/text/cp1250_test.cpp
#include "text/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case converts UTF-8 to Windows-1250 and checks both the bytes and the flag: the flag is
// true only when every character has its own byte, while a missing accent falls back to its base
// letter, Æ to two letters, and anything else to a question mark.
TEST(Utf8ToCp1250, KeepsWhatTheCodePageHasAndPlainsTheRest) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1250;
    bool exact;
  };
  // In the malformed row the lone continuation byte, the cut sequence and each byte of the
  // overlong pair get one mark apiece, yet a four-byte emoji or an encoded surrogate half gives a
  // single mark.
  const Case cases[] = {
      {"ASCII", "Times Sq-42 St & 7 Av", "Times Sq-42 St & 7 Av", true},
      {"Czech", "Černá Hůrka, Žďár", "\xC8" "ern\xE1 H\xF9rka, \x8E\xEF\xE1r", true},
      {"Polish and Hungarian", "Łódź Ősz", "\xA3\xF3" "d\x9F \xD5sz", true},
      {"typography", "\xE2\x80\x9E" "a\xE2\x80\x9C \xE2\x80\x93 \xE2\x82\xAC", "\x84" "a\x93 \x96 \x80", true},
      {"accent the code page lacks", "Mañana Genève", "Manana Geneve", false},
      {"ligature and stroke", "Æbeltoft Ørsta", "AEbeltoft Orsta", false},
      {"no Latin letter", "東京 Μ", "?? ?", false},
      {"emoji: four bytes, one character", "a\xF0\x9F\x9A\x86" "b", "a?b", false},
      {"malformed: lone continuation, cut sequence, overlong",
       "a\x80" "b\xC3" "c\xC0\xAF", "a?b?c??", false},
      {"surrogate half: one sequence, one mark", "\xED\xA0\x80", "?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from "old" shows that the conversion replaces the output instead of appending to
    // it.
    std::string out = "old";
    EXPECT_EQ(c.exact, Utf8ToCp1250(c.utf8, out));
    EXPECT_EQ(c.cp1250, out);
  }
}

TEST(Cp1250ToUtf8, RoundTripsEveryDefinedByte) {
  // Bytes below 0x20 are left out, so every byte from space upward must convert to UTF-8 and back
  // to itself.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp1250(1, static_cast<char>(byte));
    const std::string utf8 = Cp1250ToUtf8(cp1250);
    // An undefined byte comes out as backslash-x text, which has no character to convert back.
    if (utf8.starts_with("\\x")) continue;  // one of the five bytes the code page leaves out
    std::string back;
    EXPECT_TRUE(Utf8ToCp1250(utf8, back));
    EXPECT_EQ(cp1250, back);
  }
}

// Undefined bytes always show as \x and two uppercase hex digits; controls below 0x20 and 0x7F do
// so only when asked, and letters become UTF-8 either way.
TEST(Cp1250ToUtf8, ShowsUndefinedBytesAndOnAskControlsAsTheirValue) {
  struct Case { const char* name; std::string cp1250; bool escapeControls; std::string utf8; };
  const Case cases[] = {
      {"undefined bytes", "\x81\x83\x88\x90\x98", false, "\\x81\\x83\\x88\\x90\\x98"},
      {"beside letters", "\x8E" "a\x81", false, "\xC5\xBD" "a\\x81"},
      {"controls kept", "a\tb\x7F", false, "a\tb\x7F"},
      {"controls shown", "a\tb\x7F\r\n", true, "a\\x09b\\x7F\\x0D\\x0A"},
      {"a NUL shown", std::string("a\0b", 3), true, "a\\x00b"},
      {"letters unchanged when controls are shown", "\xE8\xED", true, "\xC4\x8D\xC3\xAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.utf8, Cp1250ToUtf8(c.cp1250, c.escapeControls));
  }
}

}  // namespace
