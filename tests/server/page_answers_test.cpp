// tests/server/page_answers_test.cpp
// What the server tells of its timetable ("/JizdniRad") and the readable HTML pages of a browser
// without scripts ("/Spojeni", "/Stanice"): their bytes, their escaping, their times and dates.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <utility>

#include "server/html_answers.h"
#include "server/timetable_slot.h"
#include "server/page_writers.h"
#include "server/request.h"
#include "tests/search/dated_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "timetable/gtfs_loader.h"
#include "timetable/timetable.h"

namespace {

// Names that markup would take for its own (a station name ends at "<", a line name may hold
// one), a run past midnight and a change.
const std::string kMarkupTimetable =
    "<Linka cislo=\"<b>1</b>\">\n"
    "  <Poznamka>Jen \"A\" & 'B'</Poznamka>\n"
    "  <Stanice odjezd=\"23:50\">Alfa & B>C</Stanice>\n"
    "  <Stanice prijezd=\"24:10\">O'Hara \"X\"</Stanice>\n"
    "</Linka>\n"
    "<Linka cislo=\"2\">\n"
    "  <Stanice odjezd=\"0:20\">O'Hara \"X\"</Stanice>\n"
    "  <Stanice prijezd=\"1:30\">\x8E\xEF\xE1rec</Stanice>\n"
    "</Linka>\n";

// Loads the markup from memory; EXPECT rather than ASSERT lets the calling test go on with
// whatever was loaded, and an empty error string means the load succeeded.
CTimetable LoadBytes(const std::string& bytes) {
  CTimetable timetable;
  const std::string error = timetable.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ("", error);
  return timetable;
}

// The whole answer to `requestLine`, status line to the body's CR LF.
std::string Answer(const CTimetable& timetable, const std::string& requestLine, const PreparedBodies* prepared = nullptr) {
  // The channel keeps every byte that would have been sent, so the returned string holds the
  // status line, the headers and the body together.
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  // prepared is passed through unchanged, so tests that supply the bodies answered from memory
  // reach that path, and the others do not.
  AnswerRequest(ParseRequest(requestLine, timetable, 0), channel, timetable, status, 1, prepared);
  return channel.sent;
}

// Splits at the first blank line; an answer with no header end gives an empty body, so later
// comparisons fail rather than throw.
std::string Body(const std::string& answer) {
  const size_t blank = answer.find("\r\n\r\n");
  return blank == std::string::npos ? "" : answer.substr(blank + 4);
}

// Everything after the protocol token, up to the Content-Length value; callers prepend "HTTP/1.1"
// or "HTTP/1.0", since error pages answer with 1.0 whatever the request used.
const std::string kPageHead = " 200 OK\r\nContent-type: text/html; charset=windows-1250\r\nContent-Length: ";

// The markup timetable has 2 lines of 2 stops each, so 4 stops, but only 3 stations, because the
// second line starts where the first one ends.
TEST(TimetableInfo, TellsTheKindDatesZoneCountsAndLoad) {
  const CTimetable file = LoadBytes(kMarkupTimetable);
  // With an empty origin, no name or load time is told, and a file timetable tells no validity
  // dates or zone either.
  EXPECT_EQ("<JizdniRad>\r\n  <Druh>soubor</Druh>\r\n  <Pocty stanic=\"3\" linek=\"2\" zastaveni=\"4\"/>\r\n</JizdniRad>",
            PrepareTimetableInfo(file, {})->Text());

  // A name holding markup characters checks that the name is escaped like any other text.
  TimetableOrigin origin{"a&b <1>.xml", 1'800'000'000, 12};
  const std::string named(PrepareTimetableInfo(file, origin)->Text());
  EXPECT_NE(std::string::npos, named.find("\r\n  <Nazev>a&amp;b &lt;1&gt;.xml</Nazev>\r\n  <Druh>soubor</Druh>\r\n")) << named;
  // The regex accepts either of two days and any offset, so it holds in whatever local zone the
  // test machine uses.
  EXPECT_TRUE(std::regex_search(named, std::regex("\r\n  <Nacteno cas=\"20(27-01-1[45])T\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\" "
                                                  "trvani_ms=\"12\"/>\r\n</JizdniRad>$")))
      << named;
  // A negative duration drops the attribute entirely instead of showing a number.
  origin.loadMilliseconds = -1;
  EXPECT_EQ(std::string::npos, std::string(PrepareTimetableInfo(file, origin)->Text()).find("trvani_ms")) << "not known";

  CDatedBuilder builder;  // 2026-10-12 to 2026-10-25 in New York
  builder.services = {{0, {0, 1, 2}}};
  // Times are minutes after midnight and -1 means no arrival or no departure: 360 is 6:00 and 380
  // is 6:20. That gives 3 stations, 1 line and 3 stops.
  builder.lines = {{"1", 0, {{"Alfa", -1, 360}, {"Beta", 370, 371}, {"Gama", 380, -1}}, {}}};
  const auto dated = builder.Build();
  EXPECT_EQ("<JizdniRad>\r\n  <Druh>GTFS</Druh>\r\n  <Platnost od=\"2026-10-12\" do=\"2026-10-25\"/>\r\n"
            "  <CasovePasmo>America/New_York</CasovePasmo>\r\n  <Pocty stanic=\"3\" linek=\"1\" zastaveni=\"3\"/>\r\n"
            "</JizdniRad>",
            PrepareTimetableInfo(*dated, {})->Text());

  // Answered from memory, as the station list is, with the XML answers' header.
  const ParsedRequest request = ParseRequest("GET /JizdniRad?x=1 HTTP/1.1", file, 0);
  // The query string does not change the target.
  EXPECT_EQ(RequestPath::kTimetableInfo, request.target);
  // The info answer is built once and served from memory rather than per request.
  EXPECT_TRUE(AnswersFromMemory(request));
  const PreparedBodies prepared = PrepareBodies(file, origin);
  const std::string answer = Answer(file, "GET /JizdniRad HTTP/1.1", &prepared);
  // Unlike the HTML pages, this answer uses the XML content type.
  EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\n")) << answer;
  // The body is the prepared text followed by a closing CR LF.
  EXPECT_EQ(std::string(prepared.timetableInfo->Text()) + "\r\n", Body(answer));
}

// A load names the file or folder it read, never the path to it, and when it ended.
TEST(TimetableInfo, NamesWhatWasLoadedWithoutItsPath) {
  CTempDir dir;
  dir.Write("t.xml", kMarkupTimetable);
  // The literal is split after each escape because a following hex digit such as 'd' or 'e' would
  // otherwise be read into the escape; the same split recurs in every byte string below.
  dir.Write("\xC5\x98\xC3\xA1" "dy.xml", kMarkupTimetable);
  // A minimal feed with one trip of two stops, running every day of the two weeks the validity
  // dates should show.
  std::filesystem::create_directories(dir.path() / "feeds" / "one");
  for (const auto& [name, content] : std::initializer_list<std::pair<const char*, const char*>>{
           {"agency.txt", "agency_name,agency_url,agency_timezone\nA,http://a,Europe/Prague\n"},
           {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nA,Alfa,50.0,14.0\nB,Beta,50.1,14.0\n"},
           {"routes.txt", "route_id,route_short_name,route_long_name,route_type\nR,1,,3\n"},
           {"trips.txt", "route_id,service_id,trip_id\nR,S,T\n"},
           {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT,06:00:00,06:00:00,A,1\n"
                              "T,06:10:00,06:10:00,B,2\n"},
           {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                            "S,1,1,1,1,1,1,1,20261012,20261025\n"}}) {
    dir.Write(std::string("feeds/one/") + name, content);
  }
  struct Case {
    const char* name;
    std::string path;
    std::string expected;  // the start of the answer
  };
  // Each case expects only the last component of the name: ".." is resolved away, and a trailing
  // slash does not leave an empty name.
  const Case cases[] = {
      {"file", (dir.path() / "t.xml").string(), "<JizdniRad>\r\n  <Nazev>t.xml</Nazev>\r\n  <Druh>soubor</Druh>\r\n"},
      {"file by a winding path", (dir.path() / "feeds" / ".." / "t.xml").string(), "<JizdniRad>\r\n  <Nazev>t.xml</Nazev>"},
      // A name in UTF-8, as the file system gives it, is told in the answer's Windows-1250.
      {"file named in UTF-8", (dir.path() / "\xC5\x98\xC3\xA1" "dy.xml").string(), "<JizdniRad>\r\n  <Nazev>\xD8\xE1" "dy.xml</Nazev>"},
      {"feed folder with a slash", (dir.path() / "feeds" / "one").string() + "/",
       "<JizdniRad>\r\n  <Nazev>one</Nazev>\r\n  <Druh>GTFS</Druh>\r\n  <Platnost od=\"2026-10-12\" do=\"2026-10-25\"/>\r\n"
       "  <CasovePasmo>Europe/Prague</CasovePasmo>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingStatusTarget status;
    std::string error;
    // The clock is read before the load, so the day compared below is the one on which the load
    // began.
    const std::time_t before = std::time(nullptr);
    const auto loaded = LoadTimetableFile(c.path, GtfsOptions(), status, error);
    ASSERT_TRUE(loaded) << error;
    const std::string info(loaded->prepared.timetableInfo->Text());
    EXPECT_EQ(0u, info.find(c.expected)) << info;
    // The duration is known for a real load, so the attribute must be present.
    EXPECT_NE(std::string::npos, info.find("\" trvani_ms=\"")) << info;
    // The time of the load, to the second, as the server's clock tells it.
    std::tm local{};
    localtime_r(&before, &local);
    char day[16];
    // Only the date part up to 'T' is compared, which leaves the load's time of day free.
    std::strftime(day, sizeof day, "%Y-%m-%dT", &local);
    EXPECT_NE(std::string::npos, info.find(std::string("<Nacteno cas=\"") + day)) << info;
  }
}

TEST(HtmlPages, SearchPageShowsTheConnectionsEscapedWithLaterDaysMarked) {
  // odkud decodes to "Alfa & B>C" ('+' is a space, %26 '&', %3E '>'), and kam is given as
  // percent-encoded bytes.
  const CTimetable timetable = LoadBytes(kMarkupTimetable);
  const ParsedRequest search =
      ParseRequest("GET /Spojeni?odkud=Alfa+%26+B%3EC&kam=%8E%EF%E1rec&odjezd=23:00&prestupy=1 HTTP/1.1", timetable, 0);
  // The parse succeeded, so any error found later comes from the answer, not the request line.
  ASSERT_EQ("", search.errorLog);
  EXPECT_EQ(RequestPath::kSearchPage, search.target);
  // A search is computed per request, not served from prepared bodies.
  EXPECT_FALSE(AnswersFromMemory(search));
  const std::string answer = Answer(timetable, "GET /Spojeni?odkud=Alfa+%26+B%3EC&kam=%8E%EF%E1rec&odjezd=23:00&prestupy=1 HTTP/1.1");
  EXPECT_EQ(0u, answer.find("HTTP/1.1" + kPageHead)) << answer;
  const std::string page = Body(answer);
  // Content-Length must equal the body size; 8 is the length of "HTTP/1.1".
  EXPECT_EQ(std::to_string(page.size()), answer.substr(8 + kPageHead.size(), answer.find("\r\n\r\n") - 8 - kPageHead.size()));
  // The back link writes out values the request left out (spojeni=5) and re-encodes ':' as %3A, so
  // the link differs from the request's own query.
  for (const char* part : {
           "<meta charset=\"windows-1250\">",
           "<h1>Spojen\xED Alfa &amp; B&gt;C &rarr; \x8E\xEF\xE1rec</h1>",
           "Nalezeno 1 spojen\xED.",
           // Departure 23:50, arrival 1:30 of the next day, 1 h 40 min, one change.
           "<td class=\"cas\"><time>23:50</time></td><td class=\"cas prijezd\"><time>1:30</time><span class=\"den\">+1 den</span>"
           "</td><td class=\"pocet\">1 h 40 min</td><td class=\"pocet\">1 p\xF8" "estup</td>",
           "<span class=\"linka\">&lt;b&gt;1&lt;/b&gt;</span> <span class=\"zast\"><time>23:50</time> Alfa &amp; B&gt;C</span> "
           "&rarr; <span class=\"zast\"><time>0:10</time><span class=\"den\">+1 den</span> O&#39;Hara &quot;X&quot;</span>",
           "<div class=\"poznamka\">Jen &quot;A&quot; &amp; &#39;B&#39;</div>",
           "<time>0:20</time><span class=\"den\">+1 den</span> O&#39;Hara &quot;X&quot;</span> &rarr; <span class=\"zast\"><time>1:30</time>",
           // Back to the form with the query, and the same search as XML.
           "<a href=\"./?odkud=Alfa+%26+B%3EC&amp;kam=%8E%EF%E1rec&amp;odjezd=23%3A00&amp;prestupy=1&amp;spojeni=5\">",
           "<a href=\"NajdiSpojeni?odkud=Alfa+%26+B%3EC&amp;kam=%8E%EF%E1rec&amp;",
           "</html>\r\n"}) {
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
  }
  // None of the raw markup may appear anywhere on the page, not even in links or attributes.
  for (const char* raw : {"B>C", "<b>1</b>", "O'Hara", "\"X\"", "& B"}) {
    EXPECT_EQ(std::string::npos, page.find(raw)) << raw;
  }

  // The same stations in reverse have no connection, so the page says so and draws no table.
  const std::string none = Body(Answer(timetable, "GET /Spojeni?odkud=%8E%EF%E1rec&kam=Alfa+%26+B%3EC HTTP/1.0"));
  EXPECT_NE(std::string::npos, none.find("<p>\x8E\xE1" "dn\xE9 spojen\xED nebylo nalezeno.</p>")) << none;
  EXPECT_EQ(std::string::npos, none.find("<table>"));
}

TEST(HtmlPages, SearchErrorsAreReadablePagesWithTheRequestEscaped) {
  const CTimetable timetable = LoadBytes(kMarkupTimetable);
  struct Case {
    const char* name;
    std::string request;
    std::string text;  // the error as the page shows it
    bool namesHint;    // points to the station list
  };
  // In the bad-time case, %00 decodes to a NUL byte, which the page shows as '?', as EscapeMarkup
  // does with control bytes.
  const Case cases[] = {
      {"unknown station", "GET /Spojeni?odkud=%3Cscript%3E'&kam=Alfa HTTP/1.1",
       "Stanici \x84&lt;script&gt;&#39;\x93 (Odkud) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.", true},
      {"unknown via", "GET /Spojeni?odkud=%8E%EF%E1rec&kam=Alfa+%26+B%3EC&pres=Nikde HTTP/1.1",
       "Stanici \x84Nikde\x93 (P\xF8" "es) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED.", true},
      {"no destination", "GET /Spojeni?odkud=%8E%EF%E1rec HTTP/1.1", "Zadejte stanici, kam chcete jet.", false},
      {"bad time", "GET /Spojeni?odkud=%8E%EF%E1rec&kam=Alfa&odjezd=7%00 HTTP/1.1",
       "\xC8" "as odjezdu \x84" "7?\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako 7:30.", false},
      {"negative transfers", "GET /Spojeni?odkud=%8E%EF%E1rec&kam=Alfa+%26+B%3EC&prestupy=-2 HTTP/1.1",
       "Po\xE8" "et p\xF8" "estup\xF9 \x84-2\x93 nem\xF9\x9E" "e b\xFDt z\xE1porn\xFD.", false},
      {"unknown parameter", "GET /Spojeni?odkud=%8E%EF%E1rec&kam=Alfa&x%3Cy=1 HTTP/1.1",
       "Parametr \x84x&lt;y\x93 vyhled\xE1v\xE1n\xED nezn\xE1.", false},
      {"protocol", "GET /Spojeni?odkud=x HTTQ/1", "Protokol \x84HTTQ/1\x93 server nepodporuje.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Answer(timetable, c.request);
    // Errors answer with HTTP/1.0 even when the request named 1.1.
    EXPECT_EQ(0u, answer.find("HTTP/1.0" + kPageHead)) << answer;
    const std::string page = Body(answer);
    EXPECT_NE(std::string::npos, page.find("<p class=\"chyba\" role=\"alert\">" + c.text + "</p>")) << page;
    // Only the unknown-station errors link to the station list.
    EXPECT_EQ(c.namesHint, page.find("<a href=\"Stanice\">") != std::string::npos);
    EXPECT_NE(std::string::npos, page.find("<a href=\"./\">Zp\xECt k vyhled\xE1v\xE1n\xED</a>"));
    // Search errors appear as HTML paragraphs; no XML error element and no raw script tag may
    // appear on the page.
    EXPECT_EQ(std::string::npos, page.find("<Chyba>"));
    EXPECT_EQ(std::string::npos, page.find("<script>"));
  }
  // An unknown path stays an XML error, whatever it resembles.
  EXPECT_NE(std::string::npos, Answer(timetable, "GET /Spojeni/ HTTP/1.1").find("<Chyba>Nepodporovane url /Spojeni/!</Chyba>"));
}

TEST(HtmlPages, TheErrorPagePointsToTheStationListForAStationNotFoundWhateverItsWording) {
  const CTimetable timetable = LoadBytes(kMarkupTimetable);
  // The request is built by hand to show that the hint follows the error kind alone: the same
  // wording with kBadValue gets no link, while other wording with kUnknownStation does.
  struct Case { const char* name; std::string text; RequestError error; bool namesHint; };
  const Case cases[] = {
      {"station not found", "Parametr kam \"X\" neodpovida zadne stanici!", RequestError::kUnknownStation, true},
      {"station not found, other words", "Stanice X neexistuje.", RequestError::kUnknownStation, true},
      {"another fault in the station's words", "Odjezd \"x\" neodpovida zadne stanici!", RequestError::kBadValue, false},
      {"missing", "Chybi parametr kam v /NajdiSpojeni!", RequestError::kMissingParameter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest request;
    request.errorLog = c.text;
    request.error = c.error;
    request.errorParameter = "kam";
    EXPECT_EQ(c.namesHint, HtmlErrorPage(request, timetable).find("<a href=\"Stanice\">") != std::string::npos);
  }
}

// A date the timetable cannot answer for is told with the days it covers, in Czech words.
TEST(HtmlPages, DateFaultsNameTheTimetablesDays) {
  CDatedBuilder builder;  // 2026-10-12 to 2026-10-25
  builder.services = {{0, {0, 1, 2, 3, 4, 5, 6}}};
  // A trip from 8:00 to 9:00 on every weekday; the fixture's dates give the range that the
  // messages below quote.
  builder.lines = {{"N", 0, {{"Alfa", -1, 8 * 60}, {"Beta", 9 * 60, -1}}, {}}};
  const auto timetable = builder.Build();
  struct Case { const char* datum; std::string text; };
  // One date lies outside the range and one cannot be read; both messages end with the timetable's
  // first and last days.
  const Case cases[] = {
      {"2030-01-01", "Datum 2030-01-01 le\x9E\xED mimo platnost j\xEDzdn\xEDho \xF8\xE1" "du, ten plat\xED od 2026-10-12 do 2026-10-25."},
      {"x", "Datum \x84x\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako 2026-10-12. J\xEDzdn\xED \xF8\xE1" "d plat\xED od "
            "2026-10-12 do 2026-10-25."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datum);
    const std::string page = Body(Answer(*timetable, std::string("GET /Spojeni?odkud=Alfa&kam=Beta&datum=") + c.datum + " HTTP/1.1"));
    EXPECT_NE(std::string::npos, page.find("<p class=\"chyba\" role=\"alert\">" + c.text + "</p>")) << page;
  }
}

TEST(HtmlPages, DatedSearchPageShowsTheDateWalksAndTheNextDay) {
  CDatedBuilder builder;  // from Monday 2026-10-12
  builder.services = {{0, {0, 1, 2, 3, 4, 5, 6}}};
  // Leaves Alfa at 23:30 and reaches Beta at 24:20, shown as 0:20 of the next day.
  builder.lines = {{"N", 0, {{"Alfa", -1, 23 * 60 + 30}, {"Beta", 24 * 60 + 20, -1}}, {"sm\xECr Beta"}}};
  // A 5 min walk from Beta, so Gama is reached at 0:25, and 23:30 to 0:25 is 55 min. A walk is no
  // change, so the connection is shown without one.
  builder.walks = {{"Beta", "Gama", 5}};
  const auto timetable = builder.Build();
  // The date is given in the day.month.year form; the links repeat it as 2026-10-13 and add
  // prestupy=0.
  const std::string page =
      Body(Answer(*timetable, "GET /Spojeni?odkud=Alfa&kam=Gama&datum=13.10.2026&odjezd=23:00&spojeni=1 HTTP/1.1"));
  for (const std::string& part : {
           std::string("<p>Odjezd od 23:00, \xFAt 13. 10. 2026, bez p\xF8" "estupu.</p>"),
           std::string("<td class=\"cas\"><time>23:30</time><span class=\"datum\">\xFAt 13. 10. 2026</span></td>"
                       "<td class=\"cas prijezd\"><time>0:25</time><span class=\"den\">+1 den</span></td>"
                       "<td class=\"pocet\">55 min</td><td class=\"pocet\">bez p\xF8" "estupu</td>"),
           std::string("<span class=\"presun\">p\xEC\x9Aky 5 min</span> <span class=\"zast\"><time>0:20</time><span class=\"den\">"
                       "+1 den</span> Beta</span> &rarr; <span class=\"zast\"><time>0:25</time><span class=\"den\">+1 den</span> "
                       "Gama</span></li>"),
           std::string("&amp;datum=2026-10-13&amp;odjezd=23%3A00&amp;prestupy=0&amp;spojeni=1\">")}) {
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
  }
}

TEST(HtmlPages, StationPageListsEveryNameEscaped) {
  const CTimetable timetable = LoadBytes(kMarkupTimetable);
  // The station page, like the info answer, ignores the query and is served from memory.
  const ParsedRequest request = ParseRequest("GET /Stanice?x=1 HTTP/1.1", timetable, 0);
  EXPECT_EQ(RequestPath::kStationPage, request.target);
  EXPECT_TRUE(AnswersFromMemory(request));
  // The prepared text is compared with what the server sends, so the page built here and the one
  // served must be identical.
  const std::string page(PrepareStationPage(timetable)->Text());
  // The count in the heading is 3, the number of distinct stations, not the number of stops.
  EXPECT_NE(std::string::npos, page.find("<h1>Seznam v\x9A" "ech stanic (3)</h1>"));
  EXPECT_NE(std::string::npos, page.find("<ul class=\"stanice\">\r\n<li>Alfa &amp; B&gt;C</li>\r\n"
                                         "<li>O&#39;Hara &quot;X&quot;</li>\r\n<li>\x8E\xEF\xE1rec</li>\r\n</ul>"))
      << page;
  const PreparedBodies prepared = PrepareBodies(timetable);
  const std::string answer = Answer(timetable, "GET /Stanice HTTP/1.1", &prepared);
  EXPECT_EQ(0u, answer.find("HTTP/1.1" + kPageHead));
  // The served body is the prepared page plus CR LF, byte for byte.
  EXPECT_EQ(page + "\r\n", Body(answer));
}

// The readable list is in Czech alphabetical order (ch after h, each letter with a caron after
// the plain one); the XML list keeps the stored byte order.
TEST(HtmlPages, StationPageListsNamesInCzechOrder) {
  // Seven stations are listed on one line in an order unlike the expected one, so that a list kept
  // in stored order would fail.
  const CTimetable timetable = LoadBytes(
      "<Linka cislo=\"1\">\n"
      "  <Stanice odjezd=\"6:00\">Zl\xEDn</Stanice>\n  <Stanice odjezd=\"6:01\">\x8E\xEF\xE1rec</Stanice>\n"
      "  <Stanice odjezd=\"6:02\">\xC8" "ermn\xE1</Stanice>\n  <Stanice odjezd=\"6:03\">C\xEDlov\xE1</Stanice>\n"
      "  <Stanice odjezd=\"6:04\">Ho\xF8ice</Stanice>\n  <Stanice odjezd=\"6:05\">Ch\xF8\xED\xE8</Stanice>\n"
      "  <Stanice prijezd=\"6:06\">Dub\xE1</Stanice>\n"
      "</Linka>\n");
  const std::string page(PrepareStationPage(timetable)->Text());
  // In byte order, the "Ch" name would come before the "Ho" name; here it follows it, as the rule
  // above requires.
  EXPECT_NE(std::string::npos,
            page.find("<li>C\xEDlov\xE1</li>\r\n<li>\xC8" "ermn\xE1</li>\r\n<li>Dub\xE1</li>\r\n<li>Ho\xF8ice</li>\r\n"
                      "<li>Ch\xF8\xED\xE8</li>\r\n<li>Zl\xEDn</li>\r\n<li>\x8E\xEF\xE1rec</li>\r\n</ul>"))
      << page;
}

TEST(EscapeMarkup, EscapesWhatMarkupTakesForItsOwn) {
  // All five markup characters are replaced, and quotes use entity forms that stay valid inside
  // attributes too.
  EXPECT_EQ("&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;", EscapeMarkup("<a href=\"x\" title='y'>&</a>"));
  // The length 10 is passed explicitly because the literal holds a NUL. NUL, 0x01 and 0x1F become
  // '?', tab, CR and LF stay, and bytes above 0x7F pass through unchanged.
  EXPECT_EQ("a?b??\t\r\n\x8E\xEF", EscapeMarkup(std::string("a\0b\x01\x1F\t\r\n\x8E\xEF", 10)));
}

}  // namespace
