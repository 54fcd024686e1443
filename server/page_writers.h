// server/page_writers.h
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/channel.h"
#include "server/prepared_body.h"

class CTimetable;

// The page file that replaces the built-in main page, looked for in the current directory, then
// in the page folders.
inline constexpr char kPageFileName[] = "Kavolsek.html";

// Folders where the page file is looked for after the current directory, in order: a program
// started from the menu works in the home folder, and finds the page beside its settings or
// where its package put it. Set once, at start, before any server runs; none by default.
void SetPageFolders(std::vector<std::string> folders);

// The body of "/": the first page file that is a regular file that can be read (read anew on
// every request, shared with other readers, never waited for), else the built-in page; to be
// sent with one Send, which stops at a NUL byte.
std::string MainPage();

// The body of "/SeznamStanic": every station name as stored, in index order, unescaped. The
// names never change once loaded, so a server builds the list once and sends that.
std::shared_ptr<const CPreparedBody> PrepareStationList(const CTimetable& timetable);
// The same list as JSON in UTF-8, {"stanice": ["name", ...]}, built once likewise.
std::shared_ptr<const CPreparedBody> PrepareStationListJson(const CTimetable& timetable);
// Builds the list and sends it.
void WriteStationList(CChannel& channel, const CTimetable& timetable);

// Where a timetable came from, for "/JizdniRad": its file or folder name (without the path, which
// clients have no business knowing), when its load ended and how long it took. Empty, 0 and -1
// where unknown (a timetable that was not loaded from a path).
struct TimetableOrigin {
  std::string name;
  std::time_t loadedAt = 0;
  int64_t loadMilliseconds = -1;
};

// The body of "/JizdniRad": what timetable is served, Windows-1250 XML with CR LF line ends and
// its texts escaped (unlike the older answers):
//   <JizdniRad>
//     <Nazev>Kavolsek.xml</Nazev>                       the file or folder name, when known
//     <Druh>soubor</Druh>                               "soubor" (a timetable file) or "GTFS"
//     <Platnost od="2026-05-26" do="2026-10-31"/>       GTFS: the first and last day it covers
//     <CasovePasmo>America/New_York</CasovePasmo>       GTFS: the zone a query's date is read in
//     <Pocty stanic="22" linek="40" zastaveni="300"/>   stations, lines (runs) and their stops
//     <Nacteno cas="2026-12-13T13:52:53+01:00" trvani_ms="12"/>   when known; trvani_ms likewise
//   </JizdniRad>
// A timetable file runs every day alike: it has neither Platnost nor CasovePasmo.
std::shared_ptr<const CPreparedBody> PrepareTimetableInfo(const CTimetable& timetable, const TimetableOrigin& origin);
// The same as JSON in UTF-8 (the name converted from Windows-1250 like every text), the members
// there or not alike:
//   {"jizdni_rad": {
//     "nazev": "Kavolsek.xml",
//     "druh": "soubor",
//     "platnost": {"od": "2026-05-26", "do": "2026-10-31"},
//     "casove_pasmo": "America/New_York",
//     "pocty": {"stanic": 22, "linek": 40, "zastaveni": 300},
//     "nacteno": {"cas": "2026-12-13T13:52:53+01:00", "trvani_ms": 12}
//   }}
std::shared_ptr<const CPreparedBody> PrepareTimetableInfoJson(const CTimetable& timetable,
                                                              const TimetableOrigin& origin);

// `text` for the inside of markup, an element's text or an attribute's value, in XML and HTML
// alike: & < > " ' as entities, bytes below 0x20 other than tab, CR and LF as "?". Everything
// else, Windows-1250 letters included, stays.
std::string EscapeMarkup(std::string_view text);

// The built-in main page: Windows-1250 text with CR LF line ends (resources/main_page.html).
std::string_view BuiltInMainPage();
