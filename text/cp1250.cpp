// text/cp1250.cpp
#include "text/cp1250.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace {

// The code points of the bytes 0x80..0xFF; 0 where the code page defines no character.
constexpr uint16_t kUpperHalf[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// An entry of kWithoutAccent: a code point and the ASCII text written in its place, which may be
// two letters, as "AE" or "Th".
struct Plain {
  uint16_t codePoint;
  const char* text;
};

// Latin letters the code page lacks, as the ASCII letters they are written with when the
// accent is dropped (sorted by code point). Letters with a cp1250 form of their own are not here.
constexpr Plain kWithoutAccent[] = {
    {0x00C0, "A"}, {0x00C3, "A"}, {0x00C5, "A"}, {0x00C6, "AE"}, {0x00C8, "E"}, {0x00CA, "E"},
    {0x00CC, "I"}, {0x00CF, "I"}, {0x00D1, "N"}, {0x00D2, "O"}, {0x00D5, "O"}, {0x00D8, "O"},
    {0x00D9, "U"}, {0x00DB, "U"}, {0x00DE, "Th"}, {0x00E0, "a"}, {0x00E3, "a"}, {0x00E5, "a"},
    {0x00E6, "ae"}, {0x00E8, "e"}, {0x00EA, "e"}, {0x00EC, "i"}, {0x00EF, "i"}, {0x00F1, "n"},
    {0x00F2, "o"}, {0x00F5, "o"}, {0x00F8, "o"}, {0x00F9, "u"}, {0x00FB, "u"}, {0x00FE, "th"},
    {0x00FF, "y"}, {0x0100, "A"}, {0x0101, "a"}, {0x0108, "C"}, {0x0109, "c"}, {0x010A, "C"},
    {0x010B, "c"}, {0x0112, "E"}, {0x0113, "e"}, {0x0114, "E"}, {0x0115, "e"}, {0x0116, "E"},
    {0x0117, "e"}, {0x011C, "G"}, {0x011D, "g"}, {0x011E, "G"}, {0x011F, "g"}, {0x0120, "G"},
    {0x0121, "g"}, {0x0122, "G"}, {0x0123, "g"}, {0x0124, "H"}, {0x0125, "h"}, {0x0126, "H"},
    {0x0127, "h"}, {0x0128, "I"}, {0x0129, "i"}, {0x012A, "I"}, {0x012B, "i"}, {0x012C, "I"},
    {0x012D, "i"}, {0x012E, "I"}, {0x012F, "i"}, {0x0130, "I"}, {0x0131, "i"}, {0x0134, "J"},
    {0x0135, "j"}, {0x0136, "K"}, {0x0137, "k"}, {0x0138, "k"}, {0x013B, "L"}, {0x013C, "l"},
    {0x013F, "L"}, {0x0140, "l"}, {0x0145, "N"}, {0x0146, "n"}, {0x014A, "N"}, {0x014B, "n"},
    {0x014C, "O"}, {0x014D, "o"}, {0x014E, "O"}, {0x014F, "o"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x0156, "R"}, {0x0157, "r"}, {0x015C, "S"}, {0x015D, "s"}, {0x0166, "T"}, {0x0167, "t"},
    {0x0168, "U"}, {0x0169, "u"}, {0x016A, "U"}, {0x016B, "u"}, {0x016C, "U"}, {0x016D, "u"},
    {0x0172, "U"}, {0x0173, "u"}, {0x0174, "W"}, {0x0175, "w"}, {0x0176, "Y"}, {0x0177, "y"},
    {0x0178, "Y"}, {0x017F, "s"}, {0x0180, "b"}, {0x0197, "I"}, {0x01A0, "O"}, {0x01A1, "o"},
    {0x01AF, "U"}, {0x01B0, "u"}, {0x01B5, "Z"}, {0x01B6, "z"}, {0x01CD, "A"}, {0x01CE, "a"},
    {0x01CF, "I"}, {0x01D0, "i"}, {0x01D1, "O"}, {0x01D2, "o"}, {0x01D3, "U"}, {0x01D4, "u"},
    {0x01D5, "U"}, {0x01D6, "u"}, {0x01D7, "U"}, {0x01D8, "u"}, {0x01D9, "U"}, {0x01DA, "u"},
    {0x01DB, "U"}, {0x01DC, "u"}, {0x01DE, "A"}, {0x01DF, "a"}, {0x01E0, "A"}, {0x01E1, "a"},
    {0x01E4, "G"}, {0x01E5, "g"}, {0x01E6, "G"}, {0x01E7, "g"}, {0x01E8, "K"}, {0x01E9, "k"},
    {0x01EA, "O"}, {0x01EB, "o"}, {0x01EC, "O"}, {0x01ED, "o"}, {0x01F0, "j"}, {0x01F4, "G"},
    {0x01F5, "g"}, {0x01F8, "N"}, {0x01F9, "n"}, {0x01FA, "A"}, {0x01FB, "a"}, {0x0200, "A"},
    {0x0201, "a"}, {0x0202, "A"}, {0x0203, "a"}, {0x0204, "E"}, {0x0205, "e"}, {0x0206, "E"},
    {0x0207, "e"}, {0x0208, "I"}, {0x0209, "i"}, {0x020A, "I"}, {0x020B, "i"}, {0x020C, "O"},
    {0x020D, "o"}, {0x020E, "O"}, {0x020F, "o"}, {0x0210, "R"}, {0x0211, "r"}, {0x0212, "R"},
    {0x0213, "r"}, {0x0214, "U"}, {0x0215, "u"}, {0x0216, "U"}, {0x0217, "u"}, {0x0218, "S"},
    {0x0219, "s"}, {0x021A, "T"}, {0x021B, "t"}, {0x021E, "H"}, {0x021F, "h"}, {0x0226, "A"},
    {0x0227, "a"}, {0x0228, "E"}, {0x0229, "e"}, {0x022A, "O"}, {0x022B, "o"}, {0x022C, "O"},
    {0x022D, "o"}, {0x022E, "O"}, {0x022F, "o"}, {0x0230, "O"}, {0x0231, "o"}, {0x0232, "Y"},
    {0x0233, "y"},
};

// An entry of the inverted table: a code point and the Windows-1250 byte that encodes it.
struct Encoded {
  uint16_t codePoint;
  uint8_t byte;
};

// kUpperHalf turned round, sorted by code point, built once.
const std::array<Encoded, 128>& EncodedUpperHalf() {
  // A static local is initialized once, on the first call, even when several threads call at once;
  // every later call returns the same table.
  static const std::array<Encoded, 128> table = [] {
    std::array<Encoded, 128> entries{};
    // Entry i pairs kUpperHalf[i] with byte 0x80 + i; index 10, for example, gives {0x0160, 0x8A}.
    for (int i = 0; i < 128; ++i) entries[i] = {kUpperHalf[i], static_cast<uint8_t>(0x80 + i)};
    // Sorting by code point is what lets Utf8ToCp1250 search it with lower_bound. The five entries
    // of code point 0 sort first and never match, because only code points of 0x80 and above are
    // looked up.
    std::sort(entries.begin(), entries.end(),
              [](const Encoded& a, const Encoded& b) { return a.codePoint < b.codePoint; });
    return entries;
  }();
  return table;
}

// The next code point of `text` from `pos`, or -1 for a malformed sequence (overlong forms,
// surrogates and values above U+10FFFF are malformed); `pos` moves past what was read.
int32_t NextCodePoint(std::string_view text, size_t& pos) {
  // The caller must keep pos below text.size(); the lead byte is always consumed, even when it
  // turns out malformed.
  const auto lead = static_cast<uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  int length = 0;
  int32_t codePoint = 0;
  // Leads C0 and C1 could only start an overlong two-byte form of ASCII, and F5 and above would
  // exceed U+10FFFF; these, and bare continuation bytes 0x80..0xBF, all end in -1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1;
    // The lead keeps 5, 4 or 3 payload bits according to the length; each continuation byte below
    // adds 6 more.
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3;
    codePoint = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 0; i < length; ++i) {
    // A missing or non-continuation byte is not consumed, so the next call reads it afresh:
    // "\xC3A" yields -1 with pos left on 'A', and then 'A' itself.
    if (pos >= text.size() || (static_cast<uint8_t>(text[pos]) & 0xC0) != 0x80) return -1;
    codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[pos++]) & 0x3F);
  }
  // smallest[length] is the least value that needs that many continuation bytes: E0 80 80 decodes
  // to 0, below 0x800, so it is overlong and rejected.
  const int32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  // F4 90 80 80, for example, decodes to 0x110000 and is rejected here.
  if (codePoint < smallest[length] || codePoint > 0x10FFFF) return -1;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return -1;
  return codePoint;
}

// Shows a byte as "\xNN" rather than lose it.
void AppendEscaped(std::string& out, unsigned char byte) {
  char escape[5];
  // Four characters and the terminating NUL fill the five bytes exactly, since a byte never needs
  // more than two hex digits.
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

}  // namespace

bool Utf8ToCp1250(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());
  // Turns false as soon as any character is replaced, by plain letters or by '?'.
  bool exact = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const int32_t codePoint = NextCodePoint(utf8, pos);
    // This also takes U+0000, so the codePoint > 0 test below only keeps out the -1 of a malformed
    // sequence.
    if (codePoint >= 0 && codePoint < 0x80) {
      out += static_cast<char>(codePoint);
      continue;
    }
    // Code points above 0xFFFF are in neither table and go straight to '?'.
    if (codePoint > 0 && codePoint <= 0xFFFF) {
      const auto& encoded = EncodedUpperHalf();
      const auto found = std::lower_bound(
          encoded.begin(), encoded.end(), codePoint,
          [](const Encoded& entry, int32_t value) { return entry.codePoint < value; });
      // The code page's own character wins, so a letter such as U+0160 becomes byte 0x8A and
      // counts as exact.
      if (found != encoded.end() && found->codePoint == codePoint) {
        out += static_cast<char>(found->byte);
        continue;
      }
      // kWithoutAccent must stay sorted by code point for this search; U+00F1, for example, is
      // found and written as "n".
      const auto plain = std::lower_bound(
          std::begin(kWithoutAccent), std::end(kWithoutAccent), codePoint,
          [](const Plain& entry, int32_t value) { return entry.codePoint < value; });
      if (plain != std::end(kWithoutAccent) && plain->codePoint == codePoint) {
        out += plain->text;
        exact = false;
        continue;
      }
    }
    // Each malformed sequence and each character found in neither table becomes one '?'.
    out += '?';
    exact = false;
  }
  return exact;
}

// Bytes below 0x80 are their own code points; the rest are looked up in kUpperHalf, giving 0 where
// the code page defines nothing.
uint16_t Cp1250CodePoint(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

std::string Cp1250ToUtf8(std::string_view cp1250, bool escapeControls) {
  std::string out;
  // Only a starting capacity: an upper-half byte takes two or three UTF-8 bytes and an escape
  // four, so the result can outgrow it.
  out.reserve(cp1250.size() + cp1250.size() / 4);
  for (const char c : cp1250) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      // Without escapeControls every ASCII byte, tab and newline included, is copied unchanged.
      if (escapeControls && (byte < 0x20 || byte == 0x7F)) {
        AppendEscaped(out, byte);
      } else {
        out += c;
      }
    } else if (const uint16_t codePoint = kUpperHalf[byte - 0x80]; codePoint != 0) {
      // Byte 0x8A, for example, maps to U+0160 and is appended as C5 A0.
      AppendUtf8(out, codePoint);
    } else {
      AppendEscaped(out, byte);  // no character: show the byte rather than lose it
    }
  }
  return out;
}
