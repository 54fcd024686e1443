// server/request.cpp
#include "server/request.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <exception>

#include "server/failure_text.h"
#include "server/html_answers.h"
#include "server/page_writers.h"
#include "server/path_table.h"
#include "server/request_head.h"
#include "server/response_head.h"
#include "server/texts.h"
#include "text/cp1250.h"
#include "text/json_text.h"
#include "text/response_buffer.h"
#include "text/text_scan.h"
#include "text/utf8.h"
#include "timetable/minutes.h"
#include "timetable/timetable.h"

namespace {

using namespace server_texts;

// The one error slot: the raw text for the log and the escaped one for the client, with the
// fault's kind and the parameter it names ("" for none).
struct ErrorText {
  std::string raw;
  std::string wire;
  RequestError kind = RequestError::kNone;
  std::string parameter;
  std::string value;  // the request's own text that the fault is about, as received

  bool empty() const { return raw.empty(); }
  void Set(RequestError error, std::string_view name, std::string_view message) {
    raw = wire = message;
    kind = error;
    parameter = name;
    value.clear();
  }
  void Set(RequestError error, std::string_view name, std::string_view prefix, std::string_view requestText,
           std::string_view suffix) {
    raw = std::string(prefix).append(requestText).append(suffix);
    wire = std::string(prefix).append(EscapeForError(requestText)).append(suffix);
    kind = error;
    parameter = name;
    value = requestText;
  }
};

int ClampToInt(int64_t value) {
  return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// Reads an optional sign and decimal digits at `pos`, at most `maxChars` of them (sign
// included), saturating far beyond the 32-bit range. False without a digit.
bool ReadNumber(std::string_view text, size_t& pos, size_t maxChars, int64_t& value) {
  if (maxChars != 0) text = text.substr(0, pos + maxChars);
  return ReadSaturatedDecimal(text, pos, int64_t{1} << 40, value);
}

// prestupy and spojeni: leading white space, a sign and digits; no digits count as 0. Values
// beyond the 32-bit range are clamped to its limits.
int ParseCount(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
  int64_t value = 0;
  if (!ReadNumber(text, pos, 0, value)) return 0;
  return ClampToInt(value);
}

// Matches one departure form the way a formatted scan does: white space before each number is
// skipped, `between` must follow the first number exactly, and what follows the second number
// is ignored. `maxChars` bounds each number (0: no bound).
bool MatchDepartureForm(std::string_view text, std::string_view between, size_t maxChars,
                        int64_t& hours, int64_t& minutes) {
  size_t pos = 0;
  while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
  if (!ReadNumber(text, pos, maxChars, hours)) return false;
  if (text.substr(pos, between.size()) != between) return false;
  pos += between.size();
  while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
  return ReadNumber(text, pos, maxChars, minutes);
}

// 7:30, 7%3A30, 7h30 and (exactly four bytes) 0730.
bool ParseDeparture(std::string_view text, int64_t& hours, int64_t& minutes) {
  return MatchDepartureForm(text, ":", 0, hours, minutes) ||
         MatchDepartureForm(text, "%3A", 0, hours, minutes) ||
         MatchDepartureForm(text, "h", 0, hours, minutes) ||
         (text.size() == 4 && MatchDepartureForm(text, "", 2, hours, minutes));
}

// A date as "2026-10-17" or "17.10.2026" (day and month of one or two digits), as days since
// 1970-01-01; false for anything else or a day the calendar does not have.
bool ParseQueryDate(std::string_view text, int32_t& days) {
  const auto number = [&](size_t& pos, size_t least, size_t most, int& value) {
    size_t digits = 0;
    value = 0;
    while (pos < text.size() && digits < most && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos++] - '0');
      ++digits;
    }
    return digits >= least;
  };
  const auto expect = [&](size_t& pos, char separator) { return pos < text.size() && text[pos++] == separator; };
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  const bool iso = text.find('-') != std::string_view::npos;
  const bool read = iso ? number(pos, 4, 4, year) && expect(pos, '-') && number(pos, 2, 2, month) &&
                              expect(pos, '-') && number(pos, 2, 2, day)
                        : number(pos, 1, 2, day) && expect(pos, '.') && number(pos, 1, 2, month) &&
                              expect(pos, '.') && number(pos, 4, 4, year);
  if (!read || pos != text.size() || month < 1 || month > 12 || day < 1 || day > 31) return false;
  days = DaysFromCivil(year, month, day);
  int32_t checkYear = 0, checkMonth = 0, checkDay = 0;
  CivilFromDays(days, checkYear, checkMonth, checkDay);
  return checkMonth == month && checkDay == day;  // not 31.2.
}

// The range a dated timetable covers, for the date's error texts.
std::string DateRange(const CCalendar& calendar) {
  return std::string(kDateFrom) + FormatDay(calendar.firstDay) + kDateTo + FormatDay(calendar.LastDay()) + kDateEnd;
}

// What names one station of a search: "odkud" with a name or "odkudId" with a stop id (and so for
// kam and pres), the later of the two when both come.
struct StationChoice {
  std::string parameter;  // empty: none given
  std::string text;       // as received, decoded
  bool ById() const { return parameter.size() > 2 && parameter.compare(parameter.size() - 2, 2, "Id") == 0; }
};

// The station `choice` names, or -1. A text that names none as Windows-1250 bytes but reads as
// UTF-8 with a character beyond ASCII (as programs send it) is looked up again as that text in
// Windows-1250. `name` becomes the name of the station found, as the timetable has it.
int32_t FindChosenStation(const CTimetable& timetable, const StationChoice& choice, std::string& name) {
  const auto find = [&](std::string_view text) {
    return choice.ById() ? timetable.FindStationById(text) : timetable.FindStation(text);
  };
  int32_t station = find(choice.text);
  std::string converted;
  if (station < 0 && IsMultiByteUtf8(choice.text) && Utf8ToCp1250(choice.text, converted)) station = find(converted);
  if (station >= 0) name = timetable.m_stationNames[static_cast<size_t>(station)];
  return station;
}

std::string Numbered(int connectionNumber, std::string_view text) {
  return std::to_string(connectionNumber).append(text);
}

// Logs the exception being handled as the failure of a connection; a log that fails too is
// given up.
void LogConnectionFailure(CStatusTarget& status, int connectionNumber) noexcept {
  try {
    status.NotifyLog(Numbered(connectionNumber, kConnectionFailed) + CurrentFailureText());
  } catch (...) {
  }
}

}  // namespace

int CurrentMinuteOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

std::string SplitToken(std::string& text, char delimiter) {
  size_t at = text.find(delimiter);
  if (at == std::string::npos) {
    std::string token = std::move(text);
    text.clear();
    return token;
  }
  std::string token = text.substr(0, at);
  text.erase(0, at + 1);
  return token;
}

std::string DecodePercent(std::string_view text) {
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '%' && pos + 2 < text.size() && hexValue(text[pos + 1]) >= 0 &&
        hexValue(text[pos + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(text[pos + 1]) * 16 + hexValue(text[pos + 2])));
      pos += 2;
    } else {
      decoded.push_back(text[pos]);
    }
  }
  return decoded;
}

std::string EscapeForError(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char byte : text) {
    unsigned char value = static_cast<unsigned char>(byte);
    if (byte == '&') {
      escaped += "&amp;";
    } else if (byte == '<') {
      escaped += "&lt;";
    } else if (byte == '>') {
      escaped += "&gt;";
    } else if (value < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') {
      escaped += '?';
    } else {
      escaped += byte;
    }
  }
  return escaped;
}

ParsedRequest ParseRequest(const std::string& requestLine, const CTimetable& timetable,
                           int defaultDeparture, std::string_view accept) {
  ParsedRequest request;
  request.format = PrefersJson(accept) ? AnswerFormat::kJson : AnswerFormat::kXml;
  std::string line = requestLine;
  std::string method = SplitToken(line, ' ');
  std::string query = SplitToken(line, ' ');
  request.path = SplitToken(query, '?');  // what stays is the query
  request.protocol = SplitToken(line, ' ');
  // The search's values, read into the query at the end.
  int32_t from = -1, to = -1, via = -1, date = 0, departure = defaultDeparture, transfers = 0;

  ErrorText error;
  if (method != "GET") error.Set(RequestError::kBadMethod, "", kNoGet);
  // The protocol token is echoed in the status line, which a NUL byte would cut short.
  if (request.protocol.size() < 5 || request.protocol.compare(0, 5, "HTTP/") != 0 ||
      request.protocol.find('\0') != std::string::npos) {
    error.Set(RequestError::kBadProtocol, "", kProtocolPrefix, request.protocol, kProtocolSuffix);
  }
  const PathRow* row = FindPathRow(request.path);
  if (row == nullptr) {
    error.Set(RequestError::kUnknownPath, "", kUrlPrefix, request.path, kUrlSuffix);
  } else {
    request.target = row->target;
    if (!row->allowsJson) request.format = AnswerFormat::kXml;
  }

  StationChoice fromChoice, toChoice, viaChoice;
  bool departureGiven = false;
  std::string dateText;
  if (row != nullptr && row->takesQuery) {
    for (;;) {
      // Split on the raw text first, so that an encoded "&" or "=" stays inside its value.
      std::string rawName = SplitToken(query, '=');
      std::string rawValue = SplitToken(query, '&');
      if (rawName.empty()) break;
      if (rawValue.empty()) continue;
      for (char& byte : rawValue) {
        if (byte == '+') byte = ' ';
      }
      std::string name = DecodePercent(rawName);
      std::string value = DecodePercent(rawValue);
      if (name == "odkud" || name == "odkudId") {
        fromChoice = {name, value};
      } else if (name == "kam" || name == "kamId") {
        toChoice = {name, value};
      } else if (name == "pres" || name == "presId") {
        viaChoice = {name, value};
      } else if (name == "odjezd") {
        int64_t hours = 0, minutes = 0;
        if (!ParseDeparture(value, hours, minutes)) {
          error.Set(RequestError::kBadValue, "odjezd", kDeparturePrefix, value, kDepartureSuffix);
        } else if (error.empty()) {
          departure = ClampToInt(hours * 60 + minutes);
          departureGiven = true;
        }
      } else if (name == "datum") {
        dateText = value;
      } else if (name == "prestupy") {
        transfers = ParseCount(value);
      } else if (name == "spojeni") {
        request.connections = ParseCount(value);
      } else {
        error.Set(RequestError::kUnknownParameter, name, kUnknownPrefix, name, kUnknownSuffix);
        break;
      }
    }

    request.fromName = fromChoice.text;
    request.toName = toChoice.text;
    request.viaName = viaChoice.text;
    const auto unknown = [&](const StationChoice& choice, const char* namePrefix, const char* idPrefix) {
      error.Set(RequestError::kUnknownStation, choice.parameter, choice.ById() ? idPrefix : namePrefix, choice.text,
                kStationSuffix);
    };
    // The values are tested only when nothing was found before, and only the first fault counts.
    if (!error.empty()) {
      // the earlier fault stands
    } else if (fromChoice.parameter.empty()) {
      error.Set(RequestError::kMissingParameter, "odkud", kNoFrom);
    } else if ((from = FindChosenStation(timetable, fromChoice, request.fromName)) < 0) {
      unknown(fromChoice, kFromPrefix, kFromIdPrefix);
    } else if (toChoice.parameter.empty()) {
      error.Set(RequestError::kMissingParameter, "kam", kNoTo);
    } else if ((to = FindChosenStation(timetable, toChoice, request.toName)) < 0) {
      unknown(toChoice, kToPrefix, kToIdPrefix);
    } else if (!viaChoice.parameter.empty() && (via = FindChosenStation(timetable, viaChoice, request.viaName)) < 0) {
      unknown(viaChoice, kViaPrefix, kViaIdPrefix);
    } else if (departure < 0 || departure > kMinutesPerDay) {
      // 1440 passes: a query may ask for 24:00, the next midnight
      error.Set(RequestError::kOutOfRange, "odjezd", kDepartureRange);
    } else if (request.connections < 0) {
      // Any count from 0 up passes: a list ends by itself after at most one connection per
      // minute of the day (see WriteConnections).
      error.Set(RequestError::kOutOfRange, "spojeni", kConnectionsPrefix, std::to_string(request.connections),
                kRangeSuffix);
    } else if (transfers < 0) {
      error.Set(RequestError::kOutOfRange, "prestupy", kTransfersPrefix, std::to_string(transfers),
                kRangeSuffix);
    } else if (!timetable.m_calendar.Dated()) {
      // The date only dates the JSON answer's times: the one asked for, else today here. A date
      // that cannot be read is no fault, as it never was for a timetable file.
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      date = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
      int32_t asked = 0;
      if (!dateText.empty() && ParseQueryDate(dateText, asked)) date = asked;
    } else {
      // A dated timetable answers for a date: the one asked for, else today where it runs; a
      // time not asked for is now there too. A timetable file runs every day alike: it takes
      // any datum and changes nothing for it.
      const CCalendar& calendar = timetable.m_calendar;
      const CTimeZone& zone = calendar.zones[static_cast<size_t>(calendar.queryZone)].zone;
      const CTimeZone::Local now = zone.LocalOf(static_cast<int64_t>(std::time(nullptr)) / 60);
      date = now.day;
      if (!departureGiven) departure = now.minute;
      if (!dateText.empty() && !ParseQueryDate(dateText, date)) {
        error.Set(RequestError::kBadValue, "datum", kDatePrefix, dateText,
                  kDateFormatSuffix + DateRange(calendar));
      } else if (date < calendar.firstDay || date > calendar.LastDay()) {
        error.Set(RequestError::kDateOutOfRange, "datum", kDatePrefix,
                  dateText.empty() ? FormatDay(date) : dateText, kDateRangeSuffix + DateRange(calendar));
      }
    }
  }
  request.query = ConnectionQuery{
      .from = from, .to = to, .via = via, .date = date, .minute = departure, .transfers = transfers};
  request.errorLog = std::move(error.raw);
  request.errorWire = std::move(error.wire);
  request.error = error.kind;
  request.errorParameter = std::move(error.parameter);
  request.errorValue = std::move(error.value);
  return request;
}

bool AnswersFromMemory(const ParsedRequest& request) {
  const PathRow* row = PathRowOf(request.target);
  return !request.errorLog.empty() || (row != nullptr && row->fromMemory);
}

PreparedBodies PrepareBodies(const CTimetable& timetable, const TimetableOrigin& origin) {
  return PreparedBodies{PrepareStationList(timetable), PrepareStationListJson(timetable), PrepareStationPage(timetable),
                        PrepareTimetableInfo(timetable, origin), PrepareTimetableInfoJson(timetable, origin)};
}

std::string_view ErrorCode(RequestError error) {
  switch (error) {
    case RequestError::kNone: return "";
    case RequestError::kBadMethod: return "bad-method";
    case RequestError::kBadProtocol: return "bad-protocol";
    case RequestError::kUnknownPath: return "unknown-path";
    case RequestError::kUnknownParameter: return "unknown-parameter";
    case RequestError::kMissingParameter: return "missing-parameter";
    case RequestError::kUnknownStation: return "unknown-station";
    case RequestError::kBadValue: return "bad-value";
    case RequestError::kOutOfRange: return "out-of-range";
    case RequestError::kDateOutOfRange: return "date-out-of-range";
  }
  return "";
}

std::string JsonError(std::string_view code, std::string_view parameter, std::string_view text) {
  CResponseBuffer body;
  body.Append("{\"chyba\": {\"kod\": ");
  AppendJsonString(body, code);
  if (!parameter.empty()) {
    body.Append(", \"parametr\": ");
    AppendJsonString(body, parameter);
  }
  body.Append(", \"text\": ");
  AppendJsonString(body, text);
  body.Append("}}");
  return body.Take();
}

void AnswerRequest(const ParsedRequest& request, CChannel& channel, const CTimetable& timetable,
                   CStatusTarget& status, int connectionNumber, const PreparedBodies* prepared) {
  const PathRow* row = PathRowOf(request.target);
  if (request.errorLog.empty() && row != nullptr) {
    row->answer(AnswerContext{request, channel, timetable, status, connectionNumber, prepared});
    return;
  }
  status.NotifyLog(Numbered(connectionNumber, kParseError) + request.errorLog);
  const bool page = row != nullptr && row->htmlErrorPage;
  if (!page && request.format == AnswerFormat::kJson) {
    // A program reads the status first: the fault is the request's, or the path is not one of
    // ours. The words are the page's, with diacritics; JSON's own escaping keeps any byte of the
    // request harmless.
    std::string body = JsonError(ErrorCode(request.error), request.errorParameter, FaultWords(request, timetable, false));
    const char* status = request.error == RequestError::kUnknownPath ? " 404 Not Found" : " 400 Bad Request";
    SendHead(channel, kErrorStatus, JsonHeader(status, request.allowAnyOrigin), WireLength(body));
    channel.SendOwned(std::move(body));
    return;
  }
  std::string body = page ? HtmlErrorPage(request, timetable) : "<Chyba>" + request.errorWire + "</Chyba>";
  SendHead(channel, kErrorStatus, page ? kHtmlPageHeader : kXmlHeader, WireLength(body));
  channel.SendOwned(std::move(body));
}

void RefuseRequest(CChannel& channel, CStatusTarget& status, int connectionNumber, AnswerFormat format,
                   bool allowAnyOrigin) {
  status.NotifyLog(Numbered(connectionNumber, kRefused));
  const bool json = format == AnswerFormat::kJson;
  const std::string body = json ? JsonError(kBusyCode, "", kRefusedBody) : std::string(kRefusedBody);
  const std::string header = json ? JsonHeader(" 503 Service Unavailable", allowAnyOrigin)
                                  : " 503 Service Unavailable\r\nContent-type: text/plain; charset=windows-1250\r\n";
  channel.Send(kErrorStatus + header + "Content-Length: " + std::to_string(WireLength(body)) +
               "\r\nRetry-After: " + std::to_string(kRetryAfterSeconds) + "\r\n");
  channel.Send(body);
}

void ServeConnection(const ParsedRequest& request, CChannel& channel, const CTimetable& timetable,
                     CStatusTarget& status, int connectionNumber,
                     std::chrono::steady_clock::time_point opened,
                     const std::function<void()>& answered, const PreparedBodies* prepared) {
  status.NotifyLog(Numbered(connectionNumber, kConnectionOpened));
  try {
    status.NotifyBusy();
    AnswerRequest(request, channel, timetable, status, connectionNumber, prepared);
    if (answered) answered();
  } catch (...) {
    LogConnectionFailure(status, connectionNumber);
  }
  try {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - opened);
    status.NotifyLog(Numbered(connectionNumber, kConnectionClosed) +
                     std::to_string(elapsed.count()) + " ms].");
  } catch (...) {
    // The end line is lost; the status still goes idle.
  }
  status.NotifyIdle();
}

void ServeRequestBytes(std::string_view requestBytes, CChannel& channel, const CTimetable& timetable,
                       CStatusTarget& status, int connectionNumber) {
  auto opened = std::chrono::steady_clock::now();
  CRequestHead head;
  head.Feed(requestBytes);
  head.Finish();
  ServeConnection(ParseRequest(head.RequestLine(), timetable, CurrentMinuteOfDay(), head.Accept()), channel,
                  timetable, status, connectionNumber, opened);
}
