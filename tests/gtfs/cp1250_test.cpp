// tests/gtfs/cp1250_test.cpp
#include "gtfs/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Utf8ToCp1250 must return true only when every character has an exact code page byte; otherwise
// it writes the nearest plain letters, one '?' per character with no Latin form, and one '?' per
// malformed byte run, e.g. the cut sequence "\xC3" before "c" gives one mark and the overlong
// "\xC0\xAF" gives two.
TEST(Utf8ToCp1250, KeepsWhatTheCodePageHasAndPlainsTheRest) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1250;
    bool exact;
  };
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
    // The output starts non-empty, so a passing case also shows the function replaces `out` rather
    // than appending to it.
    std::string out = "old";
    EXPECT_EQ(c.exact, gtfs::Utf8ToCp1250(c.utf8, out));
    EXPECT_EQ(c.cp1250, out);
  }
}

TEST(Cp1250ToUtf8, RoundTripsEveryDefinedByte) {
  // Starting at 0x20 leaves out the control bytes; every later byte should decode and re-encode to
  // itself.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    SCOPED_TRACE(byte);
    const std::string cp1250(1, static_cast<char>(byte));
    const std::string utf8 = gtfs::Cp1250ToUtf8(cp1250);
    // Bytes the code page leaves undefined decode to "?", which would re-encode as '?' rather than
    // the original byte; the byte '?' itself still goes through the round trip.
    if (utf8 == "?" && byte != '?') continue;  // one of the five bytes the code page leaves out
    std::string back;
    EXPECT_TRUE(gtfs::Utf8ToCp1250(utf8, back));
    EXPECT_EQ(cp1250, back);
  }
  // The loop only skips undefined bytes, so one of them is checked here directly to show it really
  // decodes to "?".
  EXPECT_EQ("?", gtfs::Cp1250ToUtf8("\x81"));
}

}  // namespace
