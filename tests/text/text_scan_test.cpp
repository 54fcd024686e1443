// tests/text/text_scan_test.cpp
#include "text/text_scan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

namespace {

TEST(TextScan, WhiteSpaceIsThatOfTheCLocale) {
  // The default locale of a program is "C" until it calls setlocale.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(std::isspace(byte) != 0, IsWhiteSpace(static_cast<char>(byte)));
  }
}

TEST(TextScan, ReadSaturatedDecimal) {
  constexpr int64_t kNone = 777;  // the value left alone when nothing is read
  struct Case {
    const char* text;
    size_t start;
    int64_t cap;
    bool read;
    int64_t value;
    size_t end;  // `pos` afterwards
  };
  const int64_t k32 = int64_t{INT_MAX} + 1;
  const Case cases[] = {
      // what a number is: a sign, then digits up to the first other byte
      {"0", 0, 100, true, 0, 1},
      {"-0", 0, 100, true, 0, 2},
      {"+7", 0, 100, true, 7, 2},
      {"-42:30", 0, 100, true, -42, 3},
      {"12ab", 0, 100, true, 12, 2},
      {"007", 0, 100, true, 7, 3},
      {"at -15 min", 3, 100, true, -15, 6},
      // no digit: nothing read, nothing moved
      {"", 0, 100, false, kNone, 0},
      {"+", 0, 100, false, kNone, 0},
      {"-", 0, 100, false, kNone, 0},
      {"+-1", 0, 100, false, kNone, 0},
      {" 5", 0, 100, false, kNone, 0},  // white space is the caller's
      {"x9", 0, 100, false, kNone, 0},
      {"12", 2, 100, false, kNone, 2},  // at the end
      {"\xB9" "1", 0, 100, false, kNone, 0},  // a byte above 127 is no digit
      // the cap: reached exactly, passed, far passed; each digit is still read
      {"100", 0, 100, true, 100, 3},
      {"101", 0, 100, true, 100, 3},
      {"-101", 0, 100, true, -100, 4},
      {"99999999999999999999999999999", 0, 100, true, 100, 29},
      {"1073741824", 0, 1 << 30, true, 1 << 30, 10},
      {"1073741823", 0, 1 << 30, true, (1 << 30) - 1, 10},
      {"2147483647", 0, k32, true, INT_MAX, 10},
      {"-2147483648", 0, k32, true, INT_MIN, 11},
      {"-99999999999999999999", 0, k32, true, -k32, 21},
      {"1099511627777", 0, int64_t{1} << 40, true, int64_t{1} << 40, 13},
      {"99999999999999999999999999999", 0, 100000000000000000, true, 100000000000000000, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start) + " cap " + std::to_string(c.cap));
    size_t pos = c.start;
    int64_t value = kNone;
    EXPECT_EQ(c.read, ReadSaturatedDecimal(c.text, pos, c.cap, value));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.end, pos);
  }
}

TEST(TextScan, ReadSaturatedDecimalStopsAtTheViewsEnd) {
  // A reader that bounds a number's length hands over a shorter view: "0730" as 07 and 30.
  const std::string text = "0730";
  size_t pos = 0;
  int64_t hours = 0, minutes = 0;
  ASSERT_TRUE(ReadSaturatedDecimal(std::string_view(text).substr(0, 2), pos, 100, hours));
  ASSERT_TRUE(ReadSaturatedDecimal(text, pos, 100, minutes));
  EXPECT_EQ(7, hours);
  EXPECT_EQ(30, minutes);
  EXPECT_EQ(4u, pos);
}

}  // namespace
