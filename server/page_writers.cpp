// server/page_writers.cpp
#include "server/page_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "text/json_text.h"
#include "text/response_buffer.h"
#include "timetable/timetable.h"

namespace {

// Reads the page file into `page` when it is a regular file that can be read to its end; false
// otherwise (`page` is then of no use). Opened for reading only, without any lock (so concurrent
// requests all get the file) and without waiting: a named pipe or a device in its place would
// otherwise hold the worker for ever.
bool ReadPageFile(const std::string& path, CResponseBuffer& page) {
  // fstat runs on the opened descriptor, not on the path, so the type that is checked belongs to
  // the very file that is read.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return false;
  struct stat status{};
  bool whole = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  // Reads to end of file. A read interrupted by a signal is retried. A return of 0 ends the loop
  // with success, and any other error ends it with failure.
  while (whole) {
    char block[4096];
    ssize_t got = read(file, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    page.Append(std::string_view(block, static_cast<size_t>(got)));
  }
  close(file);
  return whole;
}

std::vector<std::string>& PageFolders() {
  static std::vector<std::string> folders;
  return folders;
}

}  // namespace

void SetPageFolders(std::vector<std::string> folders) { PageFolders() = std::move(folders); }

std::string MainPage() {
  CResponseBuffer page;
  // The current directory is tried first, then each folder in the order set. The buffer is reset
  // before each try because a failed read may have left part of a file in it.
  if (ReadPageFile(kPageFileName, page)) return page.Take();
  for (const std::string& folder : PageFolders()) {
    page = CResponseBuffer();
    if (ReadPageFile(folder + "/" + kPageFileName, page)) return page.Take();
  }
  page = CResponseBuffer();
  // No file was readable, so the built-in page is sent.
  page.Append(BuiltInMainPage());
  return page.Take();
}

std::shared_ptr<const CPreparedBody> PrepareStationList(const CTimetable& timetable) {
  constexpr std::string_view kOpen = "<SeznamStanic>\r\n", kClose = "</SeznamStanic>";
  constexpr std::string_view kNameOpen = "  <Stanice>", kNameClose = "</Stanice>\r\n";
  // The size is counted exactly so the buffer is reserved once. For example, the names "A" and
  // "BC" give 16 + 15 + (11 + 1 + 12) + (11 + 2 + 12) = 80 bytes, and 82 are reserved.
  size_t size = kOpen.size() + kClose.size();
  for (const std::string& name : timetable.m_stationNames) {
    size += kNameOpen.size() + name.size() + kNameClose.size();
  }
  CResponseBuffer body;
  body.Reserve(size + 2);  // room for the CR LF that a keeping channel adds
  body.Append(kOpen);
  for (const std::string& name : timetable.m_stationNames) {
    body.Append(kNameOpen);
    body.Append(name);
    body.Append(kNameClose);
  }
  body.Append(kClose);
  return std::make_shared<const CPreparedBody>(body.Take());
}

std::shared_ptr<const CPreparedBody> PrepareStationListJson(const CTimetable& timetable) {
  size_t size = 32;
  // This is an estimate, not an exact count as in the XML list: 8 covers the quotes, the separator
  // and the indent of each name.
  for (const std::string& name : timetable.m_stationNames) size += 8 + name.size() * 2;  // most letters 1 or 2 bytes
  CResponseBuffer body;
  body.Reserve(size);
  body.Append("{\"stanice\": [");
  for (size_t s = 0; s < timetable.m_stationNames.size(); ++s) {
    // The separator goes before each name, so no comma trails the last one.
    body.Append(s == 0 ? "\r\n  " : ",\r\n  ");
    AppendJsonString(body, timetable.m_stationNames[s]);
  }
  // An empty list gives {"stanice": []} on one line.
  body.Append(timetable.m_stationNames.empty() ? "]}" : "\r\n]}");
  return std::make_shared<const CPreparedBody>(body.Take());
}

void WriteStationList(CChannel& channel, const CTimetable& timetable) {
  channel.SendPrepared(PrepareStationList(timetable));
}

std::string EscapeMarkup(std::string_view text) {
  std::string escaped;
  // The input size is only a lower bound, since every entity is longer than the byte it replaces.
  escaped.reserve(text.size());
  for (char byte : text) {
    switch (byte) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default:
        // The cast to unsigned char keeps bytes of 0x80 and above, the Windows-1250 letters, from
        // comparing as negative and so being replaced.
        escaped += static_cast<unsigned char>(byte) < 0x20 && byte != '\t' && byte != '\r' && byte != '\n' ? '?' : byte;
    }
  }
  return escaped;
}

namespace {

// "2026-12-13T13:52:53+01:00": the server's local time with its offset from UTC.
std::string LocalTimestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns 0 when the text does not fit, which leaves the stamp empty.
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  const std::string_view stamp(text, length);
  // A stamp too short to hold an offset, such as an empty one, is returned as it is instead of
  // being split.
  if (stamp.size() < 5) return std::string(stamp);
  // +0100 -> +01:00
  return std::string(stamp.substr(0, stamp.size() - 2)).append(":").append(stamp.substr(stamp.size() - 2));
}

// What "/JizdniRad" tells, in either form.
struct TimetableFacts {
  bool dated;
  std::string firstDay, lastDay, zone;  // a dated timetable's only
  // stops is the sum of every line's stop count; two lines of 10 and 15 stops give 25.
  size_t stations, lines, stops;
};

TimetableFacts FactsOf(const CTimetable& timetable) {
  const CCalendar& calendar = timetable.m_calendar;
  TimetableFacts facts{calendar.Dated(), {}, {}, {}, timetable.m_stationNames.size(), timetable.m_lines.size(), 0};
  for (const LineRecord& line : timetable.m_lines) facts.stops += line.stops.size();
  if (facts.dated) {
    facts.firstDay = FormatDay(calendar.firstDay);
    facts.lastDay = FormatDay(calendar.LastDay());
    // The zone name is that of the calendar zone at index queryZone.
    facts.zone = calendar.zones[static_cast<size_t>(calendar.queryZone)].zone.Name();
  }
  return facts;
}

}  // namespace

std::shared_ptr<const CPreparedBody> PrepareTimetableInfo(const CTimetable& timetable, const TimetableOrigin& origin) {
  const TimetableFacts facts = FactsOf(timetable);
  std::string body = "<JizdniRad>\r\n";
  // The name and the zone are escaped; the counts are plain digits from std::to_string.
  if (!origin.name.empty()) body += "  <Nazev>" + EscapeMarkup(origin.name) + "</Nazev>\r\n";
  body += facts.dated ? "  <Druh>GTFS</Druh>\r\n" : "  <Druh>soubor</Druh>\r\n";
  if (facts.dated) {
    body += "  <Platnost od=\"" + facts.firstDay + "\" do=\"" + facts.lastDay + "\"/>\r\n";
    body += "  <CasovePasmo>" + EscapeMarkup(facts.zone) + "</CasovePasmo>\r\n";
  }
  body += "  <Pocty stanic=\"" + std::to_string(facts.stations) + "\" linek=\"" + std::to_string(facts.lines) +
          "\" zastaveni=\"" + std::to_string(facts.stops) + "\"/>\r\n";
  // A loadedAt of 0 leaves out the whole element, while a negative duration drops only its
  // trvani_ms attribute.
  if (origin.loadedAt != 0) {
    body += "  <Nacteno cas=\"" + LocalTimestamp(origin.loadedAt) + "\"";
    if (origin.loadMilliseconds >= 0) body += " trvani_ms=\"" + std::to_string(origin.loadMilliseconds) + "\"";
    body += "/>\r\n";
  }
  body += "</JizdniRad>";
  return std::make_shared<const CPreparedBody>(std::move(body));
}

std::shared_ptr<const CPreparedBody> PrepareTimetableInfoJson(const CTimetable& timetable,
                                                              const TimetableOrigin& origin) {
  const TimetableFacts facts = FactsOf(timetable);
  CResponseBuffer body;
  body.Append("{\"jizdni_rad\": {");
  // Every member before "pocty" ends with its own comma, and "pocty" is always present, so the
  // separators stay valid whichever optional members appear.
  if (!origin.name.empty()) {
    body.Append("\r\n  \"nazev\": ");
    AppendJsonString(body, origin.name);
    body.Append(',');
  }
  body.Append(facts.dated ? "\r\n  \"druh\": \"GTFS\"," : "\r\n  \"druh\": \"soubor\",");
  if (facts.dated) {
    body.Append("\r\n  \"platnost\": {\"od\": \"" + facts.firstDay + "\", \"do\": \"" + facts.lastDay + "\"},");
    body.Append("\r\n  \"casove_pasmo\": ");
    AppendJsonString(body, facts.zone);
    body.Append(',');
  }
  body.Append("\r\n  \"pocty\": {\"stanic\": " + std::to_string(facts.stations) +
              ", \"linek\": " + std::to_string(facts.lines) + ", \"zastaveni\": " + std::to_string(facts.stops) + "}");
  // "nacteno" follows "pocty", which has no trailing comma, so it brings its own leading one.
  if (origin.loadedAt != 0) {
    body.Append(",\r\n  \"nacteno\": {\"cas\": \"" + LocalTimestamp(origin.loadedAt) + "\"");
    if (origin.loadMilliseconds >= 0) body.Append(", \"trvani_ms\": " + std::to_string(origin.loadMilliseconds));
    body.Append('}');
  }
  body.Append("\r\n}}");
  return std::make_shared<const CPreparedBody>(body.Take());
}
