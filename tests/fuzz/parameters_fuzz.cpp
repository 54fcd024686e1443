// tests/fuzz/parameters_fuzz.cpp
//
// The values of a search query one at a time, read against references that are not the
// server's own code: the C library's formatted scan for the four odjezd forms, strtoll for the
// counts, the timetable's name index for station names; and percent-decoding and token splitting
// against their plain properties.
//
// The first byte picks what the rest is: 0 odjezd, 1 prestupy, 2 spojeni, 3 odkud (each sent as a
// browser would encode it, a space as '+'), 4 a raw text for DecodePercent and SplitToken.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/request.h"
#include "server/texts.h"
#include "tests/fuzz/fuzz_timetable.h"
#include "tests/fuzz/printable.h"

namespace {

using namespace server_texts;

constexpr int kDefaultDeparture = 777;

[[noreturn]] void Fail(const char* what, std::string_view value, std::string_view detail) {
  std::fprintf(stderr, "parameter invariant broken: %s\n  value: %s\n  detail: %s\n", what, Printable(value).c_str(),
               Printable(detail).c_str());
  std::abort();
}

// Every byte as %XX, in upper or lower case hex digits.
std::string EncodeAll(std::string_view text, bool upper) {
  std::string encoded;
  for (unsigned char byte : text) {
    char escape[4];
    std::snprintf(escape, sizeof escape, upper ? "%%%02X" : "%%%02x", byte);
    encoded += escape;
  }
  return encoded;
}

// As a browser encodes a form field: letters, digits and a few marks stay, a space becomes '+',
// everything else %XX (here alternately in upper and lower case).
std::string EncodeField(std::string_view text) {
  std::string encoded;
  bool upper = true;
  for (unsigned char byte : text) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        byte == ':' || byte == '-' || byte == '.') {
      encoded += static_cast<char>(byte);
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += EncodeAll(std::string_view(reinterpret_cast<const char*>(&byte), 1), upper);
      upper = !upper;
    }
  }
  return encoded;
}

ParsedRequest Search(std::string_view query) {
  return ParseRequest("GET /NajdiSpojeni?" + std::string(query) + " HTTP/1.0", FuzzTimetable(), kDefaultDeparture);
}

// One odjezd form read with the C library's scan, number by number, the characters between
// compared exactly: "%d<between>%d", each number of at most `width` characters when not 0.
bool ScanForm(const std::string& value, std::string_view between, int width, long long& hours, long long& minutes) {
  const char* number = width == 2 ? "%2lld%n" : "%lld%n";
  int used = 0;
  if (std::sscanf(value.c_str(), number, &hours, &used) != 1) return false;
  if (std::string_view(value).substr(static_cast<size_t>(used), between.size()) != between) return false;
  return std::sscanf(value.c_str() + used + between.size(), number, &minutes, &used) == 1;
}

// Whether every run of digits has at most 12, so that the numbers read are exact.
bool ShortNumbers(std::string_view value) {
  size_t run = 0;
  for (char byte : value) {
    run = byte >= '0' && byte <= '9' ? run + 1 : 0;
    if (run > 12) return false;
  }
  return true;
}

void CheckDeparture(const std::string& value) {
  ParsedRequest request = Search("odkud=Lipov%E1&kam=Lipov%E1&odjezd=" + EncodeField(value));
  if (value.empty()) {
    if (!request.errorLog.empty() || request.query.minute != kDefaultDeparture) Fail("an empty odjezd counted", value, request.errorLog);
    return;
  }
  long long hours = 0, minutes = 0;
  bool read = ScanForm(value, ":", 0, hours, minutes) || ScanForm(value, "%3A", 0, hours, minutes) ||
              ScanForm(value, "h", 0, hours, minutes) || (value.size() == 4 && ScanForm(value, "", 2, hours, minutes));
  if (!read) {
    if (request.errorLog != kDeparturePrefix + value + kDepartureSuffix) Fail("an unreadable odjezd, another error", value, request.errorLog);
    return;
  }
  if (request.errorLog.empty()) {
    if (request.query.minute < 0 || request.query.minute > 1440) Fail("a departure outside the day passed", value, std::to_string(request.query.minute));
  } else if (request.errorLog != kDepartureRange) {
    Fail("a readable odjezd, another error", value, request.errorLog);
  }
  if (!ShortNumbers(value)) return;  // the scan's numbers have overflowed; the range rule above still holds
  const __int128 minute = static_cast<__int128>(hours) * 60 + minutes;
  const bool inRange = minute >= 0 && minute <= 1440;
  if (inRange != request.errorLog.empty() || (inRange && request.query.minute != static_cast<int>(minute))) {
    Fail("a departure other than hours * 60 + minutes", value, std::to_string(request.query.minute) + " " + request.errorLog);
  }
}

void CheckCount(const std::string& value, bool connections) {
  ParsedRequest request = Search(std::string("odkud=Lipov%E1&kam=Lipov%E1&") + (connections ? "spojeni=" : "prestupy=") +
                                 EncodeField(value));
  long long expected = connections ? 5 : 0;
  if (!value.empty()) {
    expected = std::strtoll(value.c_str(), nullptr, 10);  // saturates at the limits of long long
    expected = expected < INT_MIN ? INT_MIN : expected > INT_MAX ? INT_MAX : expected;
  }
  const std::string rangeError =
      (connections ? kConnectionsPrefix : kTransfersPrefix) + std::to_string(expected) + kRangeSuffix;
  const int read = connections ? request.connections : request.query.transfers;
  // Any count from 0 up passes, however large: a list of connections ends by itself.
  const bool outOfRange = expected < 0;
  if (outOfRange) {
    if (request.errorLog != rangeError) Fail("a count out of range, another error", value, request.errorLog);
  } else if (!request.errorLog.empty()) {
    Fail("a count in range refused", value, request.errorLog);
  } else if (read != expected) {
    Fail("a count other than the number written", value, std::to_string(read));
  }
}

void CheckStation(const std::string& value) {
  ParsedRequest request = Search("kam=Lipov%E1&odkud=" + EncodeField(value));
  const CTimetable& timetable = FuzzTimetable();
  if (value.empty()) {
    if (request.errorLog != kNoFrom) Fail("an empty odkud, another error", value, request.errorLog);
  } else if (timetable.FindStation(value) >= 0) {
    if (!request.errorLog.empty() || request.query.from != timetable.FindStation(value) || request.fromName != value) {
      Fail("a station not found by its name", value, request.errorLog);
    }
  } else if (request.errorLog != kFromPrefix + value + kStationSuffix) {
    Fail("an unknown station, another error", value, request.errorLog);
  }
}

void CheckDecodeAndSplit(const std::string& text) {
  const std::string decoded = DecodePercent(text);
  if (decoded.size() > text.size()) Fail("decoding grew the text", text, decoded);
  if (text.find('%') == std::string::npos && decoded != text) Fail("a text without '%' changed", text, decoded);
  if (DecodePercent(EncodeAll(text, true)) != text || DecodePercent(EncodeAll(text, false)) != text) {
    Fail("encoding then decoding changed the text", text, "");
  }
  // Each escape takes three bytes to one: the decoded text is shorter by an even number.
  if ((text.size() - decoded.size()) % 2 != 0) Fail("decoding dropped an odd number of bytes", text, decoded);

  const char delimiter = text.empty() ? '=' : text[0];
  std::string rest = text.substr(text.empty() ? 0 : 1);
  const std::string source = rest;
  const std::string token = SplitToken(rest, delimiter);
  const size_t at = source.find(delimiter);
  if (token.find(delimiter) != std::string::npos) Fail("a token holds its delimiter", text, token);
  if (at == std::string::npos ? token != source || !rest.empty() : token + delimiter + rest != source) {
    Fail("token, delimiter and rest are not the source", text, token);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: CheckDeparture(value); break;
    case 1: CheckCount(value, false); break;
    case 2: CheckCount(value, true); break;
    case 3: CheckStation(value); break;
    default: CheckDecodeAndSplit(value); break;
  }
  return 0;
}
