// server/html_answers.cpp
#include "server/html_answers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/coll.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

#include "search/connection_list.h"
#include "search/leg.h"
#include "server/page_writers.h"
#include "server/texts.h"
#include "text/cp1250.h"
#include "text/fill_in.h"
#include "text/utf8.h"
#include "text/response_buffer.h"
#include "timetable/minutes.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

using namespace server_texts;

// The look of the main page, in brief; on a phone each connection is a block.
constexpr std::string_view kStyle =
    "body{margin:0;background:#fbf8ea;color:#202090;font:16px/1.45 system-ui,\"Segoe UI\",\"DejaVu Sans\",sans-serif}\r\n"
    "header{background:#202090;padding:.9rem 1.5rem}\r\n"
    "header a{color:#fff;font-size:1.5rem;font-weight:700;text-decoration:none}\r\n"
    "main{max-width:64rem;margin:0 auto;padding:1.25rem 1rem 2rem}\r\n"
    "h1{font-size:1.3rem;margin:0 0 .4rem;overflow-wrap:break-word}\r\n"
    "a{color:#202090}\r\n"
    "nav{display:flex;flex-wrap:wrap;gap:.5rem 1.5rem;margin:.75rem 0}\r\n"
    "table{width:100%;border-collapse:collapse;background:#fff;margin:.75rem 0}\r\n"
    "th{text-align:left;font-size:.8rem;text-transform:uppercase;letter-spacing:.04em;color:#4a4a8a;"
    "border-bottom:2px solid #ddd8bd;padding:.4rem .5rem;white-space:nowrap}\r\n"
    "td{vertical-align:top;padding:.6rem .5rem;border-bottom:1px solid #ddd8bd}\r\n"
    "td.cas{white-space:nowrap;font-weight:700;font-size:1.15rem;width:1%}\r\n"
    "td.pocet{white-space:nowrap;width:1%}\r\n"
    "ol{list-style:none;margin:0;padding:0}\r\n"
    "li+li{margin-top:.45rem}\r\n"
    ".linka{display:inline-block;min-width:2.5rem;text-align:center;font-weight:700;background:#202090;color:#fff;"
    "border-radius:.3rem;padding:0 .4rem;margin-right:.3rem}\r\n"
    ".presun{display:inline-block;border:1px solid #202090;border-radius:.3rem;padding:0 .4rem;margin-right:.3rem}\r\n"
    ".den{color:#c8402e;font-size:.8rem;font-weight:700;white-space:nowrap;margin-left:.2rem}\r\n"
    ".datum{display:block;font-size:.8rem;font-weight:400;color:#4a4a8a}\r\n"
    "time{font-weight:600}\r\n"
    ".zast{display:inline-block}\r\n"
    ".poznamka{font-size:.85rem;color:#4a4a8a}\r\n"
    ".chyba{padding:.6rem .8rem;border-left:4px solid #c8402e;background:#fdecea;color:#7a1f14}\r\n"
    "ul.stanice{columns:16rem;padding-left:1.2rem}\r\n"
    "footer{text-align:right;font-style:italic;font-weight:600;color:#4a4a8a;max-width:64rem;margin:0 auto;"
    "padding:0 1rem 1.5rem}\r\n"
    "@media (max-width:40rem){main{padding:1rem .6rem 2rem}table,tbody,tr,td{display:block}thead{display:none}"
    "tr{border-bottom:1px solid #ddd8bd;padding:.6rem .3rem}td{border:0;padding:.15rem 0}"
    "td.cas,td.pocet{display:inline-block;width:auto;margin-right:.7rem}td.prijezd::before{content:\"\\2192\\00a0\"}}\r\n";

// Starts every page: the title must come already escaped, and the page declares Windows-1250, so
// every byte written after this must be in that encoding. It opens the main element, which
// AppendFoot closes, so page content goes between the two calls.
void AppendHead(std::string& page, std::string_view escapedTitle) {
  page += "<!DOCTYPE html>\r\n<html lang=\"cs\">\r\n<head>\r\n<meta charset=\"windows-1250\">\r\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<title>";
  page += escapedTitle;
  page += "</title>\r\n<style>\r\n";
  page += kStyle;
  page += "</style>\r\n</head>\r\n<body>\r\n<header><a href=\"./\">Kavolsek</a></header>\r\n<main>\r\n";
}

// Closes the main element that AppendHead opened, then adds the footer and ends the document.
void AppendFoot(std::string& page) {
  page += "</main>\r\n<footer>";
  page += kHtmlGoodDay;
  page += "</footer>\r\n</body>\r\n</html>";
}

// A count with its Czech noun: one, two to four, five and more.
std::string Counted(int count, const char* one, const char* few, const char* many) {
  // The form follows the count alone: 1 takes `one`, 3 takes `few`, and 0, 5 or 21 take `many`,
  // since only the whole count is tested.
  return std::to_string(count) + (count == 1 ? one : count >= 2 && count <= 4 ? few : many);
}

std::string ChangesText(int changes) {
  // Zero gets its own words instead of a count, so there is never a "0 changes".
  return changes == 0 ? std::string(kHtmlNoChange) : Counted(changes, kHtmlOneChange, kHtmlFewChanges, kHtmlManyChanges);
}

std::string ClockText(int32_t minute) {
  // The double modulo brings any minute, even a negative one, into a single day. With a
  // 1440-minute day, 1505 gives 1:05 and -30 gives 23:30. The hour is not padded; the minute is,
  // as in 9:05.
  const int32_t ofDay = ((minute % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  std::string text = std::to_string(ofDay / 60) + ":";
  if (ofDay % 60 < 10) text += '0';
  return text + std::to_string(ofDay % 60);
}

// A time as the page shows it: its clock time, and a mark when it is on a later day.
std::string TimeHtml(int32_t absolute) {
  std::string html = "<time>" + ClockText(absolute) + "</time>";
  // Integer division gives the whole days past the first, so 1505 shows 1:05 with a +1 mark. A
  // time within the first day, or before it, gets no mark.
  const int days = absolute / kMinutesPerDay;
  if (days > 0) html += "<span class=\"den\">+" + Counted(days, kHtmlOneDay, kHtmlFewDays, kHtmlManyDays) + "</span>";
  return html;
}

std::string DurationText(int32_t minutes) {
  // 75 minutes gives "1 h 15 min" and 45 gives "45 min". Past the hour, the minutes are not
  // padded.
  const std::string rest = std::to_string(minutes % 60) + " min";
  return minutes >= 60 ? std::to_string(minutes / 60) + " h " + rest : rest;
}

// "so 17. 10. 2026".
std::string DateText(int32_t day) {
  int32_t year = 0, month = 0, dayOfMonth = 0;
  CivilFromDays(day, year, month, dayOfMonth);
  // Day 0 gives 3, Thursday. The second modulo keeps days before 1970 in 0 to 6. Each weekday
  // takes three bytes of kHtmlWeekdays, Monday first.
  const int weekday = ((day + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday; Monday is 0
  return std::string(std::string_view(kHtmlWeekdays).substr(static_cast<size_t>(weekday) * 3, 3)) +
         std::to_string(dayOfMonth) + ". " + std::to_string(month) + ". " + std::to_string(year);
}

// A query value as a browser sends it from a Windows-1250 form.
std::string PercentEncode(std::string_view text) {
  // Letters, digits and - _ . * pass as they are, and a space becomes '+'. Every other byte
  // becomes %XX in upper-case hex of its raw value, so a byte of value 200 becomes %C8, whatever
  // the encoding.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char byte : text) {
    const unsigned char value = static_cast<unsigned char>(byte);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_' || byte == '.' || byte == '*') {
      encoded += byte;
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[value >> 4];
      encoded += kHex[value & 15];
    }
  }
  return encoded;
}

// The search's query as the main page writes it, for the links to the form and to the XML answer.
std::string QueryOf(const CTimetable& timetable, const ParsedRequest& request) {
  // Via is written only when the search has one, and the date only in a dated timetable. The clock
  // is percent-encoded, so its colon goes out as %3A.
  std::string query = "odkud=" + PercentEncode(request.fromName) + "&kam=" + PercentEncode(request.toName);
  if (request.query.via >= 0) query += "&pres=" + PercentEncode(request.viaName);
  if (timetable.m_calendar.Dated()) query += "&datum=" + FormatDay(request.query.date);
  // Minute kMinutesPerDay is written as 24:00, because ClockText would wrap it to 0:00.
  const std::string clock = request.query.minute == kMinutesPerDay ? "24:00" : ClockText(request.query.minute);
  query += "&odjezd=" + PercentEncode(clock) + "&prestupy=" + std::to_string(request.query.transfers) +
           "&spojeni=" + std::to_string(request.connections);
  return query;
}

// A connection's parts with their times as absolute minutes: from midnight of its date in a dated
// timetable; in a timetable file from midnight of the day asked for, each time the first such
// time of day at or after the one before it, beginning at `clock`.
struct PlacedStop {
  int32_t station;
  int32_t at;
};
struct PlacedPart {
  const ListedPart* part;
  PlacedStop board, alight;
};

// The clock carries across parts, so each part starts where the one before ended. A stop whose
// chosen time is negative keeps the clock it was given.
std::vector<PlacedPart> Place(const ListedConnection& connection, bool dated, int32_t clock) {
  std::vector<PlacedPart> placed;
  for (const ListedPart& part : connection.parts) {
    PlacedPart where{&part, {}, {}};
    for (size_t k = 0; k < part.stops.size(); ++k) {
      const ListedStop& stop = part.stops[k];
      const bool first = k == 0;
      // Boarding is timed by its departure and every later stop by its arrival. Each falls back to
      // the other when its own is negative.
      const int32_t time = first ? (stop.departure >= 0 ? stop.departure : stop.arrival)
                                 : (stop.arrival >= 0 ? stop.arrival : stop.departure);
      if (time >= 0) {
        // In an undated timetable, the clock moves forward by the difference up to the next same
        // time of day. From clock 1430, time 10 gives 1430 + 20 = 1450. A time equal to the
        // clock's time of day leaves the clock where it is.
        clock = dated ? time : clock + ((time - clock) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
      }
      // Boarding is fixed at the first stop. Alighting is overwritten at each stop, so it ends as
      // the last one.
      if (first) where.board = {stop.station, clock};
      where.alight = {stop.station, clock};
    }
    placed.push_back(where);
  }
  return placed;
}

// A time and its station, kept together on a line where the name allows.
void AppendStation(std::string& page, const CTimetable& timetable, const PlacedStop& stop) {
  // The zast span keeps its time and name together when the line wraps.
  page += "<span class=\"zast\">";
  page += TimeHtml(stop.at);
  page += ' ';
  page += EscapeMarkup(timetable.m_stationNames[static_cast<size_t>(stop.station)]);
  page += "</span>";
}

void AppendConnectionRow(std::string& page, const CTimetable& timetable, const ListedConnection& connection,
                         const std::vector<PlacedPart>& parts, bool dated) {
  // This needs at least one part; HtmlSearchPage skips connections that have none. Because the
  // times are absolute minutes, a trip past midnight still gets a positive duration.
  const int32_t departure = parts.front().board.at, arrival = parts.back().alight.at;
  int rides = 0;
  // Only rides count, not walks, so changes are rides minus one. A trip that is all walking shows
  // no change.
  for (const PlacedPart& part : parts) rides += part.part->line != kWalkLine ? 1 : 0;
  page += "<tr><td class=\"cas\">" + TimeHtml(departure);
  if (dated) page += "<span class=\"datum\">" + DateText(connection.date) + "</span>";
  page += "</td><td class=\"cas prijezd\">" + TimeHtml(arrival) + "</td><td class=\"pocet\">" +
          DurationText(arrival - departure) + "</td><td class=\"pocet\">" + ChangesText(std::max(rides - 1, 0)) +
          "</td>\r\n<td><ol>\r\n";
  for (const PlacedPart& part : parts) {
    page += "<li>";
    // A walk shows the walk words with its length. A ride shows its line's name as a badge, with
    // that line's notes under it.
    if (part.part->line == kWalkLine) {
      page += "<span class=\"presun\">" + std::string(kHtmlWalk) + DurationText(part.part->minutes) + "</span> ";
    } else {
      page += "<span class=\"linka\">" +
              EscapeMarkup(timetable.m_lineNames[static_cast<size_t>(part.part->line)]) + "</span> ";
    }
    AppendStation(page, timetable, part.board);
    page += " &rarr; ";
    AppendStation(page, timetable, part.alight);
    if (part.part->line != kWalkLine) {
      for (const std::string& note : timetable.m_lines[static_cast<size_t>(part.part->line)].notes) {
        page += "<div class=\"poznamka\">" + EscapeMarkup(note) + "</div>";
      }
    }
    page += "</li>\r\n";
  }
  page += "</ol></td></tr>\r\n";
}

}  // namespace

// Builds the whole answer page in memory. The route text is escaped once and used for both the
// title and the heading.
std::string HtmlSearchPage(const CTimetable& timetable, const ParsedRequest& request) {
  const bool dated = timetable.m_calendar.Dated();
  const ConnectionQuery& query = request.query;
  std::string route = EscapeMarkup(timetable.m_stationNames[static_cast<size_t>(query.from)]) + " &rarr; " +
                      EscapeMarkup(timetable.m_stationNames[static_cast<size_t>(query.to)]);
  if (query.via >= 0) route += kHtmlVia + EscapeMarkup(timetable.m_stationNames[static_cast<size_t>(query.via)]);
  std::string page;
  AppendHead(page, route + " - " + kHtmlSiteTitle);
  page += "<h1>" + std::string(kHtmlConnections) + " " + route + "</h1>\r\n<p>" + kHtmlLeaving +
          (query.minute == kMinutesPerDay ? std::string("24:00") : ClockText(query.minute));
  if (dated) page += ", " + DateText(query.date);
  // A zero limit gives the no-change words. Any other limit is written as the most-changes words
  // with a counted noun.
  page += query.transfers == 0 ? ", " + std::string(kHtmlNoChange) : kHtmlMostChanges + ChangesText(query.transfers);
  page += ".</p>\r\n";

  // At most request.connections connections are listed.
  const std::vector<ListedConnection> list = ListConnections(timetable, query, request.connections);
  const int count = static_cast<int>(list.size());
  if (count == 0) {
    page += "<p>" + std::string(kHtmlNothingFound) + "</p>\r\n";
  } else {
    // The few form covers 2 to 4. A count of 1 takes the same words as 5 and more.
    page += "<p>" + std::string(count >= 2 && count <= 4 ? kHtmlFoundFew : kHtmlFoundMany) + std::to_string(count) +
            kHtmlFoundEnd + "</p>\r\n<table>\r\n<thead><tr>" + kHtmlColumns + "</tr></thead>\r\n<tbody>\r\n";
    int32_t from = query.minute;  // each connection is searched from one minute after the one before
    for (const ListedConnection& connection : list) {
      // Placing each connection from just after the one before keeps undated times in order. A
      // connection past midnight thus gets its later-day mark. An empty connection is skipped and
      // leaves `from` unchanged.
      const std::vector<PlacedPart> parts = Place(connection, dated, from);
      if (parts.empty()) continue;
      AppendConnectionRow(page, timetable, connection, parts, dated);
      from = parts.front().board.at + 1;
    }
    page += "</tbody>\r\n</table>\r\n";
  }
  // The query is escaped for the attribute, since its '&' must be written as markup. Both links
  // reuse it: the form page and the XML answer.
  const std::string links = EscapeMarkup(QueryOf(timetable, request));
  page += "<nav><a href=\"./?" + links + "\">" + kHtmlBackToForm + "</a> <a href=\"NajdiSpojeni?" + links + "\">" +
          kHtmlXmlAnswer + "</a></nav>\r\n";
  AppendFoot(page);
  return page;
}

// Escaping in markup mode is the only change there. Outside markup, a value sent as multi-byte
// UTF-8 is converted from the raw errorValue into Windows-1250. In an undated timetable, the first
// and last day stay empty.
std::string FaultWords(const ParsedRequest& request, const CTimetable& timetable, bool markup) {
  // A value that a program sent in UTF-8 reads right in the words, which are Windows-1250.
  std::string value = request.errorValue;
  if (markup) {
    value = EscapeMarkup(value);
  } else if (IsMultiByteUtf8(value)) {
    Utf8ToCp1250(request.errorValue, value);
  }
  const std::string_view parameter = request.errorParameter;
  const CCalendar& calendar = timetable.m_calendar;
  const std::string first = calendar.Dated() ? FormatDay(calendar.firstDay) : "";
  const std::string last = calendar.Dated() ? FormatDay(calendar.LastDay()) : "";
  switch (request.error) {
    case RequestError::kBadMethod: return kPageBadMethod;
    case RequestError::kBadProtocol: return FillIn(kPageBadProtocol, {value});
    case RequestError::kUnknownParameter: return FillIn(kPageUnknownParameter, {value});
    // "odkud" gives the missing-from page. Any other missing parameter gives the missing-to page.
    case RequestError::kMissingParameter: return parameter == "odkud" ? kPageNoFrom : kPageNoTo;
    case RequestError::kUnknownStation:
      // Names ending in "Id" take the station-id page with a role. odkudId is from, kamId is to,
      // and any other is via.
      if (parameter.size() > 2 && parameter.substr(parameter.size() - 2) == "Id") {
        const char* role = parameter == "odkudId" ? kPageFromRole : parameter == "kamId" ? kPageToRole : kPageViaRole;
        return FillIn(kPageUnknownStationId, {value, role});
      }
      return FillIn(parameter == "odkud" ? kPageUnknownFrom : parameter == "kam" ? kPageUnknownTo : kPageUnknownVia,
                    {value});
    case RequestError::kBadValue:
      // The bad-date page gets the value, the first day twice, then the last day.
      if (parameter == "datum") return FillIn(kPageBadDate, {value, first, first, last});
      return FillIn(kPageBadDeparture, {value});
    case RequestError::kOutOfRange:
      if (parameter == "spojeni") return FillIn(kPageConnectionsRange, {value});
      if (parameter == "prestupy") return FillIn(kPageTransfersRange, {value});
      // Any out-of-range parameter other than spojeni and prestupy gives the departure-range page.
      return kPageDepartureRange;
    case RequestError::kDateOutOfRange: return FillIn(kPageDateRange, {value, first, last});
    case RequestError::kUnknownPath: return FillIn(kPageUnknownPath, {value});
    // Any other error falls back to its log text, escaped when it goes into markup.
    default: return markup ? EscapeMarkup(request.errorLog) : request.errorLog;
  }
}

// The fault words are built in markup mode because they go into HTML. An unknown station also gets
// a link to the station list.
std::string HtmlErrorPage(const ParsedRequest& request, const CTimetable& timetable) {
  const RequestError error = request.error;
  std::string page;
  AppendHead(page, std::string(kHtmlCannotSearch) + " - " + kHtmlSiteTitle);
  page += "<h1>" + std::string(kHtmlCannotSearch) + "</h1>\r\n<p class=\"chyba\" role=\"alert\">" +
          FaultWords(request, timetable, true) + "</p>\r\n";
  if (error == RequestError::kUnknownStation) {
    page += "<p>" + std::string(kHtmlNamesHint) + "<a href=\"Stanice\">" + kHtmlStationListLink + "</a>.</p>\r\n";
  }
  page += "<nav><a href=\"./\">" + std::string(kHtmlBackToForm) + "</a></nav>\r\n";
  AppendFoot(page);
  return page;
}

namespace {

// The indexes of `names` (Windows-1250) in Czech alphabetical order, as a reader looks a name up
// ("Cheb" after "Hustopeče", "Čáslav" after "Cvikov"); in byte order where no Czech collation
// can be had.
std::vector<int32_t> CzechOrder(const std::vector<std::string>& names) {
  // The order starts as the names' own indexes. This is what comes back, unsorted, when the
  // collator cannot be made or a key fails.
  std::vector<int32_t> order(names.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("cs", "CZ"), status));
  if (U_FAILURE(status) || !collator) return order;
  // Each name is converted from Windows-1250 to UTF-8 and keyed once, so the sort compares keys
  // rather than collating strings at every step. Since one status runs through all the calls, any
  // failing key leaves the whole list unsorted.
  std::vector<icu::CollationKey> keys(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    collator->getCollationKey(icu::UnicodeString::fromUTF8(Cp1250ToUtf8(names[k])), keys[k], status);
  }
  if (U_FAILURE(status)) return order;
  // A stable sort keeps names with equal keys in their table order.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    UErrorCode compared = U_ZERO_ERROR;
    return keys[static_cast<size_t>(a)].compareTo(keys[static_cast<size_t>(b)], compared) == UCOL_LESS;
  });
  return order;
}

}  // namespace

// Builds the station list once per timetable, as a shared prepared body. The heading's count is
// the number of station names, duplicates included.
std::shared_ptr<const CPreparedBody> PrepareStationPage(const CTimetable& timetable) {
  CResponseBuffer page;
  std::string head;
  AppendHead(head, std::string(kHtmlAllStations) + " - " + kHtmlSiteTitle);
  head += "<h1>" + std::string(kHtmlAllStations) + " (" + std::to_string(timetable.m_stationNames.size()) +
          ")</h1>\r\n<nav><a href=\"./\">" + kHtmlBackToForm + "</a></nav>\r\n<ul class=\"stanice\">\r\n";
  page.Append(head);
  // Each name is escaped for markup, and stations appear in the order CzechOrder gives.
  for (const int32_t station : CzechOrder(timetable.m_stationNames)) {
    page.Append("<li>");
    page.Append(EscapeMarkup(timetable.m_stationNames[static_cast<size_t>(station)]));
    page.Append("</li>\r\n");
  }
  std::string foot = "</ul>\r\n";
  AppendFoot(foot);
  page.Append(foot);
  return std::make_shared<const CPreparedBody>(page.Take());
}
