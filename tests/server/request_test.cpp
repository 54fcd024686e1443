// tests/server/request_test.cpp
// The request path without sockets: splitting, decoding, escaping, reading the head and
// testing the parameters.
#include "server/request.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "server/answer_channel.h"
#include "server/page_writers.h"
#include "server/request_head.h"
#include "tests/search/dated_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

// The names are single-byte text, not UTF-8. A query carries them byte for byte as percent
// escapes, so that Lipov%E1 decodes to exactly kLipova and FindStation finds it.
const std::string kLipova = "Lipov\xE1";
const std::string kNoveMesto = "Nov\xE9 M\xECsto";
// It holds the byte that separates query parts and a markup character. A query has to send it as
// %26, and the station list writes it as it stands.
const std::string kAmpersand = "A & B";

// A three-stop, one-line timetable file in a folder of its own, loaded when the fixture is built.
// Station indices are whatever the load gives, so tests compare against FindStation and never
// against fixed numbers.
struct CFixtureTimetable {
  CTempDir dir;
  CTimetable timetable;
  CFixtureTimetable() {
    // The first stop has only a departure and the last only an arrival. The middle one has both,
    // so the line runs through kAmpersand.
    std::string error = timetable.Load(dir.Write("t.xml",
        "<Linka cislo=\"1\">\n"
        "  <Stanice odjezd=\"6:00\">" + kLipova + "</Stanice>\n"
        "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">" + kAmpersand + "</Stanice>\n"
        "  <Stanice prijezd=\"6:20\">" + kNoveMesto + "</Stanice>\n"
        "</Linka>\n"));
    // The error is recorded and construction goes on, so every case after it still runs and
    // reports its own mismatch.
    if (!error.empty()) ADD_FAILURE() << error;
  }
};

// The cases show that the token is everything before the first delimiter, and that exactly one
// delimiter is dropped from what stays. For example, "a  b" gives "a" and leaves " b". With no
// delimiter, the whole text is the token and the text becomes empty.
TEST(SplitToken, CutsBeforeFirstDelimiter) {
  struct Case { const char* name; std::string text; char delimiter; std::string token, rest; };
  const Case cases[] = {{"plain", "GET /x", ' ', "GET", "/x"},  {"two in a row", "a  b", ' ', "a", " b"},
                        {"leading", " a", ' ', "", "a"},       {"no delimiter", "GET", ' ', "GET", ""},
                        {"empty", "", ' ', "", ""},            {"last byte", "a=", '=', "a", ""},
                        {"query", "/N?a=1?b", '?', "/N", "a=1?b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SplitToken shortens its argument in place, and the case is const, so it works on a copy.
    std::string text = c.text;
    EXPECT_EQ(c.token, SplitToken(text, c.delimiter));
    EXPECT_EQ(c.rest, text);
  }
}

// Only a percent sign with two hex digits after it, in either case, becomes a byte; everything
// else is copied unchanged. A '+' stays a '+', which leaves plus-as-space to the query parser.
// There is a single pass, so "%253A" becomes "%3A" and not ':'. A decoded NUL stays inside the
// string.
TEST(DecodePercent, DecodesTwoHexDigitsOnly) {
  struct Case { const char* name; std::string text, decoded; };
  const Case cases[] = {{"upper", "%C8%3A", "\xC8:"},        {"lower", "%e1%3a", "\xE1:"},
                        {"space", "a%20b", "a b"},            {"plus stays", "a+b", "a+b"},
                        {"lone percent", "100%", "100%"},     {"one digit at end", "a%4", "a%4"},
                        {"not hex", "%G1%1G", "%G1%1G"},      {"percent of percent", "%253A", "%3A"},
                        {"NUL", "a%00b", std::string("a\0b", 3)}, {"empty", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decoded, DecodePercent(c.text));
  }
}

// The three markup characters become entities, and control bytes below 0x20 become '?'. Tab, CR,
// LF, DEL, quotes and bytes above 0x7F pass through unchanged.
TEST(EscapeForError, EscapesMarkupAndControlBytes) {
  struct Case { const char* name; std::string text, escaped; };
  const Case cases[] = {{"markup", "<a href=\"x\">&</a>", "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"},
                        {"controls", std::string("a\0b\x01\x1F", 5), "a?b??"},
                        {"tab CR LF stay", "a\tb\rc\nd", "a\tb\rc\nd"},
                        {"Czech stays", "\x8E\xEF\xE1rec \x7F", "\x8E\xEF\xE1rec \x7F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.escaped, EscapeForError(c.text));
  }
}

// The request line loses every CR, even one inside it. A line holding only spaces, tabs, VT or FF
// counts as the blank line that ends the head. A line exactly kMaxLineBytes long still waits for
// its end. One byte more ends the head at once, whether in the request line or in a header, and
// the request line keeps only the first kMaxLineBytes bytes.
TEST(RequestHead, ReadsTheRequestLineAndSkipsHeaders) {
  // The line is exactly at the limit; the cases below add one byte past it.
  const std::string longLine(CRequestHead::kMaxLineBytes, 'a');
  struct Case { const char* name; std::string bytes; bool complete; std::string requestLine; };
  const Case cases[] = {
      {"CR LF", "GET / HTTP/1.0\r\nHost: x\r\n\r\nrest", true, "GET / HTTP/1.0"},
      {"bare LF", "GET / HTTP/1.0\nHost: x\n\n", true, "GET / HTTP/1.0"},
      {"CR inside the line", "GE\rT /\r HTTP/1.0\r\n\r\n", true, "GET / HTTP/1.0"},
      {"blank after trimming", "GET /\r\nA: b\r\n \t\x0B\x0C\r\n", true, "GET /"},
      {"head not ended", "GET /\r\nA: b\r\n", false, "GET /"},
      {"request line not ended", "GET /", false, "GET /"},
      {"NUL kept", std::string("G\0T\n\n", 5), true, std::string("G\0T", 3)},
      {"line at the limit", longLine + "\r\n", false, longLine},
      {"line past the limit", longLine + "b", true, longLine},
      {"header line at the limit", "GET /\n" + longLine + "\n", false, "GET /"},
      {"header line past the limit", "GET /\n" + longLine + "b", true, "GET /"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRequestHead head;
    head.Feed(c.bytes);
    EXPECT_EQ(c.complete, head.IsComplete());
    EXPECT_EQ(c.requestLine, head.RequestLine());
  }
}

// kMaxHeaderLines header lines alone leave the head open, and one line more closes it. Feed
// reports how many bytes it consumed, so whatever follows the head is left for the caller.
TEST(RequestHead, EndsAfterTheHundredthHeaderLineAndTakesPiecesAlike) {
  std::string headers;
  for (int i = 0; i < CRequestHead::kMaxHeaderLines; ++i) headers += "X: y\r\n";
  CRequestHead hundred;
  hundred.Feed("GET / HTTP/1.0\r\n" + headers);
  EXPECT_FALSE(hundred.IsComplete());
  CRequestHead oneMore;
  std::string bytes = "GET / HTTP/1.0\r\n" + headers + "X: y\r\nunread";
  size_t used = 0;
  // Feeding single bytes must end in the same state as feeding everything at once. The sum of the
  // returns counts only the bytes taken before the head ended.
  for (char byte : bytes) used += oneMore.Feed(std::string_view(&byte, 1));  // one byte at a time
  EXPECT_TRUE(oneMore.IsComplete());
  // Everything up to and including the LF of the extra header line is consumed. The six bytes of
  // "unread" are not.
  EXPECT_EQ(bytes.size() - 6, used);
  EXPECT_EQ("GET / HTTP/1.0", oneMore.RequestLine());
}

// ParseRequest's third argument is the departure used when odjezd is missing or empty: 123 in the
// cases here. Departures are hours*60 + minutes, so 7:30 gives 450. Only the total is
// range-checked: -1:90 gives -60 + 90 = 30, and 24:00 gives 1440. The counts prestupy and spojeni
// default to 0 and 5. They take an optional sign and white space, read 0 when there are no digits,
// and clamp to INT_MAX on overflow.
TEST(ParseRequest, ReadsDepartureFormsTransfersAndConnections) {
  CFixtureTimetable fixture;
  // Lipov%E1 decodes to kLipova, and A+%26+B decodes to kAmpersand, with '+' read as a space. The
  // trailing '&' leaves an empty last part when a case adds no query.
  const std::string base = "GET /NajdiSpojeni?odkud=Lipov%E1&kam=A+%26+B&";
  struct Case { const char* name; std::string query; int departure, transfers, connections; };
  const Case cases[] = {
      {"default", "", 123, 0, 5},
      {"colon", "odjezd=7:30", 450, 0, 5},
      {"encoded colon", "odjezd=7%3A30", 450, 0, 5},
      {"encoded colon, lower case", "odjezd=7%3a30", 450, 0, 5},
      {"the percent form itself", "odjezd=7%253A30", 450, 0, 5},
      {"h", "odjezd=7h30", 450, 0, 5},
      {"four digits", "odjezd=0730", 450, 0, 5},
      {"white space and sign", "odjezd=+7:+30", 450, 0, 5},
      {"text after the minutes", "odjezd=7:30xyz", 450, 0, 5},
      {"24:00", "odjezd=24:00", 1440, 0, 5},
      {"-1:90", "odjezd=-1:90", 30, 0, 5},
      {"0:00", "odjezd=0:00", 0, 0, 5},
      {"empty odjezd skipped", "odjezd=", 123, 0, 5},
      {"counts", "prestupy=2&spojeni=0", 123, 2, 0},
      {"counts with white space", "prestupy=+3x&spojeni=%20%207", 123, 3, 7},
      {"counts without digits", "prestupy=abc&spojeni=-", 123, 0, 0},
      {"prestupy clamped", "prestupy=99999999999", 123, INT_MAX, 5},
      {"spojeni of more than a day's list", "spojeni=100000", 123, 0, 100000},
      {"spojeni clamped high", "spojeni=4294967301", 123, 0, INT_MAX},
      {"later value wins", "spojeni=3&spojeni=4", 123, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After one decoding, "the percent form itself" is 7%3A30, which the departure reader still
    // takes as 7:30. A via of -1 means no via station was asked for.
    ParsedRequest request = ParseRequest(base + c.query + " HTTP/1.1", fixture.timetable, 123);
    EXPECT_EQ("", request.errorLog);
    EXPECT_EQ(c.departure, request.query.minute);
    EXPECT_EQ(c.transfers, request.query.transfers);
    EXPECT_EQ(c.connections, request.connections);
    EXPECT_EQ(fixture.timetable.FindStation(kLipova), request.query.from);
    EXPECT_EQ(fixture.timetable.FindStation(kAmpersand), request.query.to);
    EXPECT_EQ(-1, request.query.via);
  }
}

// Names and values are decoded only after the query is split, so a %26 inside a value stays part
// of that value. A parameter's name may be encoded too, as %6Fdkud is. Empty values are skipped,
// even for an unknown name, and a last part with no '=' is ignored.
TEST(ParseRequest, DecodesNamesAndFindsStations) {
  CFixtureTimetable fixture;
  const CTimetable& t = fixture.timetable;
  struct Case { const char* name; std::string query; int from, to, via; };
  const Case cases[] = {
      {"plus as space", "odkud=Nov%E9+M%ECsto&kam=Lipov%E1", t.FindStation(kNoveMesto), t.FindStation(kLipova), -1},
      {"%20 as space", "odkud=Nov%E9%20M%ECsto&kam=Lipov%E1", t.FindStation(kNoveMesto), t.FindStation(kLipova), -1},
      {"encoded & and =", "odkud=A%20%26%20B&kam=Lipov%E1&pres=Lipov%E1", t.FindStation(kAmpersand), t.FindStation(kLipova), t.FindStation(kLipova)},
      {"encoded name", "%6Fdkud=Lipov%E1&kam=Lipov%E1", t.FindStation(kLipova), t.FindStation(kLipova), -1},
      {"empty fields of a form", "odkud=Lipov%E1&odjezd=&kam=Lipov%E1&prestupy=&pres=&spojeni=", t.FindStation(kLipova), t.FindStation(kLipova), -1},
      {"unknown name with empty value", "x=&odkud=Lipov%E1&kam=Lipov%E1", t.FindStation(kLipova), t.FindStation(kLipova), -1},
      {"last part without =", "odkud=Lipov%E1&kam=Lipov%E1&junk", t.FindStation(kLipova), t.FindStation(kLipova), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The departure argument is 0 here because only the station indices are checked.
    ParsedRequest request = ParseRequest("GET /NajdiSpojeni?" + c.query + " HTTP/1.0", t, 0);
    EXPECT_EQ("", request.errorLog);
    EXPECT_EQ(c.from, request.query.from);
    EXPECT_EQ(c.to, request.query.to);
    EXPECT_EQ(c.via, request.query.via);
  }
}

// A GTFS feed: Alfa (A, its platforms A1 and A2), Lipová (L, its name in UTF-8 as feeds have
// it) and Beta (B), one run through them.
struct CIdFeed {
  CTempDir dir;
  CTimetable timetable;
  // The feed's files go into the folder feed, and that folder is loaded as a GTFS feed. Stop A is
  // a parent station (location_type 1), with platforms A1 and A2 naming it as parent_station. The
  // single trip calls at A1, L and B, ten minutes apart. Its service runs on every day of the week
  // within the range in calendar.txt.
  CIdFeed() {
    std::filesystem::create_directories(dir.path() / "feed");
    dir.Write("feed/agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nX,X,http://x,America/New_York\n");
    dir.Write("feed/stops.txt", "stop_id,stop_name,stop_lat,stop_lon,parent_station,location_type\n"
                                "A,Alfa,40.0,-74.0,,1\nA1,Alfa 1,40.0,-74.0,A,0\nA2,Alfa 2,40.0,-74.0,A,0\n"
                                "L,Lipov\xC3\xA1,40.1,-74.0,,\nB,Beta,40.2,-74.0,,\n");
    dir.Write("feed/routes.txt", "route_id,route_short_name,route_long_name,route_type\nR,1,,3\n");
    dir.Write("feed/trips.txt", "route_id,service_id,trip_id\nR,S,T\n");
    dir.Write("feed/stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                                     "T,06:00:00,06:00:00,A1,1\nT,06:10:00,06:10:00,L,2\nT,06:20:00,06:20:00,B,3\n");
    dir.Write("feed/calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                                   "S,1,1,1,1,1,1,1,20261001,20261031\n");
    const std::string error = timetable.Load((dir.path() / "feed").string());
    if (!error.empty()) ADD_FAILURE() << error;
  }
};

// An id must match a stop_id exactly, and a platform's id stands for its parent station, so A1 and
// A2 both give alfa. When a name and an id are given for the same end, the later one wins. A name
// may come as Windows-1250 or UTF-8 bytes. fromName is the station's name as the timetable holds
// it, not the text the request sent.
TEST(ParseRequest, NamesStationsByTheirIdsOrByNamesInUtf8) {
  CIdFeed feed;
  const CTimetable& t = feed.timetable;
  const int32_t alfa = t.FindStation("Alfa"), beta = t.FindStation("Beta"), lipova = t.FindStation(kLipova);
  ASSERT_GE(alfa, 0);
  ASSERT_GE(lipova, 0);
  struct Case { const char* name; std::string query; int32_t from, to, via; std::string fromName; };
  const Case cases[] = {
      {"station ids", "odkudId=A&kamId=B", alfa, beta, -1, "Alfa"},
      {"a platform's id", "odkudId=A1&kam=Beta&presId=A2", alfa, beta, alfa, "Alfa"},
      {"an id encoded", "odkudId=%41&kamId=L", alfa, lipova, -1, "Alfa"},
      {"the id given later counts", "odkud=Beta&odkudId=A&kam=Beta", alfa, beta, -1, "Alfa"},
      {"the name given later counts", "odkudId=A&odkud=Beta&kam=Beta", beta, beta, -1, "Beta"},
      {"a name in Windows-1250", "odkud=Lipov%E1&kam=Beta", lipova, beta, -1, kLipova},
      {"a name in UTF-8", "odkud=Lipov%C3%A1&kam=Lipov%C3%A1&pres=Lipov%C3%A1", lipova, lipova, lipova, kLipova},
      {"an empty id is no id", "odkudId=&odkud=Beta&kam=Beta", beta, beta, -1, "Beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each request adds a day inside the feed's calendar, so only the station parameters decide
    // the outcome.
    ParsedRequest request = ParseRequest("GET /NajdiSpojeni?" + c.query + "&datum=2026-10-14 HTTP/1.0", t, 0);
    EXPECT_EQ("", request.errorLog);
    EXPECT_EQ(c.from, request.query.from);
    EXPECT_EQ(c.to, request.query.to);
    EXPECT_EQ(c.via, request.query.via);
    EXPECT_EQ(c.fromName, request.fromName);  // as the log and the page name it
  }

  // errorParameter names the parameter at fault. Ids and names are not interchangeable, and an
  // odkudId alone still leaves kam missing. Bytes that fit no station name are echoed raw in the
  // log, even when they are not valid UTF-8.
  struct Fault { const char* name; std::string query; std::string parameter, log; };
  const Fault faults[] = {
      {"a name is no id", "odkudId=Alfa&kam=Beta", "odkudId", "Parametr odkudId \"Alfa\" neodpovida zadne stanici!"},
      {"an id is no name", "odkud=A&kam=Beta", "odkud", "Parametr odkud \"A\" neodpovida zadne stanici!"},
      {"ids match exactly", "odkudId=a1&kam=Beta", "odkudId", "Parametr odkudId \"a1\" neodpovida zadne stanici!"},
      {"kamId", "odkudId=A&kamId=Z", "kamId", "Parametr kamId \"Z\" neodpovida zadne stanici!"},
      {"presId", "odkudId=A&kamId=B&presId=Z", "presId", "Parametr presId \"Z\" neodpovida zadne stanici!"},
      {"an id gives odkud, not kam", "odkudId=A", "kam", "Chybi parametr kam v /NajdiSpojeni!"},
      // Lipově: valid UTF-8, but no station has the name.
      {"UTF-8 of another name", "odkud=Lipov%C4%9B&kam=Beta", "odkud",
       "Parametr odkud \"Lipov\xC4\x9B\" neodpovida zadne stanici!"},
      {"not UTF-8 at all", "odkud=Lipov%C3&kam=Beta", "odkud", "Parametr odkud \"Lipov\xC3\" neodpovida zadne stanici!"},
  };
  for (const Fault& c : faults) {
    SCOPED_TRACE(c.name);
    ParsedRequest request = ParseRequest("GET /NajdiSpojeni?" + c.query + "&datum=2026-10-14 HTTP/1.0", t, 0);
    EXPECT_EQ(c.parameter, request.errorParameter);
    EXPECT_EQ(c.log, request.errorLog);
  }
  // A timetable file has no ids.
  CFixtureTimetable file;
  EXPECT_EQ("Parametr odkudId \"1\" neodpovida zadne stanici!",
            ParseRequest("GET /NajdiSpojeni?odkudId=1&kam=Lipov%E1 HTTP/1.0", file.timetable, 0).errorLog);
}

// A later fault replaces an earlier one: the protocol fault replaces the method fault, and the
// path fault replaces both. Any protocol starting with HTTP/ passes. In a search, an unknown
// parameter replaces the method fault, but a station lookup does not. Counts are clamped before
// they are checked, so -99999999999 is reported as INT_MIN. The order of checks is odjezd range,
// then spojeni, then prestupy. A three-digit odjezd is a format fault even when odkud is missing.
TEST(ParseRequest, GivesTheErrorThatTheSlotRulesLeave) {
  CFixtureTimetable fixture;
  struct Case { const char* name; std::string line, log, wire; };
  const Case cases[] = {
      {"lower-case method", "get / HTTP/1.1", "Ocekavane slovo GET nebylo nalezeno!", ""},
      {"no protocol", "GET /", "Protokol  neni podporovan!", ""},
      {"protocol replaces method", "get / FTP/1.0", "Protokol FTP/1.0 neni podporovan!", ""},
      {"just HTTP/ passes", "GET /SeznamStanic HTTP/", "", ""},
      {"path replaces both", "get /x FTP", "Nepodporovane url /x!", ""},
      {"slash behind", "GET /SeznamStanic/ HTTP/1.0", "Nepodporovane url /SeznamStanic/!", ""},
      {"nothing at all", "", "Nepodporovane url !", ""},
      {"query on / ignored", "GET /?x=%3C HTTP/1.0", "", ""},
      {"search keeps the method fault", "get /NajdiSpojeni?odkud=Nikde HTTP/1.0", "Ocekavane slovo GET nebylo nalezeno!", ""},
      {"unknown replaces method fault", "get /NajdiSpojeni?foo=1 HTTP/1.0", "Neznamy parametr \"foo\" v /NajdiSpojeni!", ""},
      {"no query", "GET /NajdiSpojeni HTTP/1.0", "Chybi parametr odkud v /NajdiSpojeni!", ""},
      {"empty odkud", "GET /NajdiSpojeni?odkud=&kam=Lipov%E1 HTTP/1.0", "Chybi parametr odkud v /NajdiSpojeni!", ""},
      {"odkud unknown", "GET /NajdiSpojeni?odkud=Nikde&kam=X HTTP/1.0", "Parametr odkud \"Nikde\" neodpovida zadne stanici!", ""},
      {"kam missing", "GET /NajdiSpojeni?odkud=Lipov%E1 HTTP/1.0", "Chybi parametr kam v /NajdiSpojeni!", ""},
      {"kam unknown", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Nikde HTTP/1.0", "Parametr kam \"Nikde\" neodpovida zadne stanici!", ""},
      {"pres unknown", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&pres=Nikde HTTP/1.0", "Parametr pres \"Nikde\" neodpovida zadne stanici!", ""},
      {"24:01", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&odjezd=24:01 HTTP/1.0", "Parametr odjezd je mimo rozsah!", ""},
      {"0:-1", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&odjezd=0:-1 HTTP/1.0", "Parametr odjezd je mimo rozsah!", ""},
      {"huge hours", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&odjezd=99999999999:0 HTTP/1.0", "Parametr odjezd je mimo rozsah!", ""},
      {"730", "GET /NajdiSpojeni?odjezd=730 HTTP/1.0", "Odjezd \"730\" je ve spatnem formatu!", ""},
      {"07:", "GET /NajdiSpojeni?odjezd=07: HTTP/1.0", "Odjezd \"07:\" je ve spatnem formatu!", ""},
      {"bad odjezd then unknown", "GET /NajdiSpojeni?odjezd=x&foo=1 HTTP/1.0", "Neznamy parametr \"foo\" v /NajdiSpojeni!", ""},
      {"both negative", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&spojeni=-1&prestupy=-1 HTTP/1.0", "Parametr spojeni \"-1\" je mimo rozsah!", ""},
      {"prestupy negative", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&prestupy=-2 HTTP/1.0", "Parametr prestupy \"-2\" je mimo rozsah!", ""},
      {"spojeni clamped", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&spojeni=-99999999999 HTTP/1.0", "Parametr spojeni \"-2147483648\" je mimo rozsah!", ""},
      {"a large spojeni passes on to prestupy", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&prestupy=-1&spojeni=99999999999 HTTP/1.0", "Parametr prestupy \"-1\" je mimo rozsah!", ""},
      {"odjezd range before spojeni", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Lipov%E1&odjezd=25:00&spojeni=-1 HTTP/1.0", "Parametr odjezd je mimo rozsah!", ""},
      {"part without = joins the next name", "GET /NajdiSpojeni?odkud&kam=x HTTP/1.0", "Neznamy parametr \"odkud&kam\" v /NajdiSpojeni!", "Neznamy parametr \"odkud&amp;kam\" v /NajdiSpojeni!"},
      {"markup in a station name", "GET /NajdiSpojeni?odkud=%3Cb%3E%01 HTTP/1.0", "Parametr odkud \"<b>\x01\" neodpovida zadne stanici!", "Parametr odkud \"&lt;b&gt;?\" neodpovida zadne stanici!"},
      {"markup in the protocol", "GET / <x>", "Protokol <x> neni podporovan!", "Protokol &lt;x&gt; neni podporovan!"},
      {"NUL in the protocol", std::string("GET / HTTP/\0x", 13), std::string("Protokol HTTP/\0x neni podporovan!", 33), "Protokol HTTP/?x neni podporovan!"},
      {"NUL in the path", std::string("GET /a\0b HTTP/1.0", 17), std::string("Nepodporovane url /a\0b!", 23), "Nepodporovane url /a?b!"},
      {"markup in odjezd", "GET /NajdiSpojeni?odjezd=%3C%26 HTTP/1.0", "Odjezd \"<&\" je ve spatnem formatu!", "Odjezd \"&lt;&amp;\" je ve spatnem formatu!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest request = ParseRequest(c.line, fixture.timetable, 0);
    EXPECT_EQ(c.log, request.errorLog);
    // An empty wire text in a case means the page shows the same text as the log. Otherwise the
    // page text is the log text passed through the error escaping.
    EXPECT_EQ(c.wire.empty() ? c.log : c.wire, request.errorWire);
  }
}

// Names are written unescaped, in the order of their indices, which here differs from the order in
// the file. Every line ends in CRLF. A timetable with no stations still gives the opening and
// closing tags.
TEST(WriteStationList, ListsNamesInIndexOrderUnescaped) {
  CFixtureTimetable fixture;
  CCollectingChannel channel;
  WriteStationList(channel, fixture.timetable);
  EXPECT_EQ("<SeznamStanic>\r\n  <Stanice>A & B</Stanice>\r\n  <Stanice>" + kLipova +
                "</Stanice>\r\n  <Stanice>" + kNoveMesto + "</Stanice>\r\n</SeznamStanic>\r\n",
            channel.sent);
  CCollectingChannel empty;
  WriteStationList(empty, CTimetable());
  EXPECT_EQ("<SeznamStanic>\r\n</SeznamStanic>\r\n", empty.sent);
}

TEST(AnswersFromMemory, OnlyAnswersWithoutSearchOrFile) {
  // These are answered on the event loop itself: a search or a file read there would hold up
  // every other connection. The request is parsed once, and every error is known from that.
  CFixtureTimetable fixture;
  struct Case { const char* name; std::string line; bool fromMemory; RequestPath target; };
  // A request that already carries an error is answered from memory whatever its path, as the
  // wrong-method main page and the unknown-station search show. Only a sound main page or a sound
  // search is not.
  const Case cases[] = {
      {"station list", "GET /SeznamStanic HTTP/1.1", true, RequestPath::kStationList},
      {"station list with a query", "GET /SeznamStanic?x=1 HTTP/1.1", true, RequestPath::kStationList},
      {"unknown path", "GET /x HTTP/1.1", true, RequestPath::kUnknown},
      {"no path", "GET", true, RequestPath::kUnknown},
      {"nothing", "", true, RequestPath::kUnknown},
      {"main page", "GET / HTTP/1.1", false, RequestPath::kMainPage},
      {"main page with a query", "GET /?a=b HTTP/1.0", false, RequestPath::kMainPage},
      {"main page, wrong method", "POST / HTTP/1.0", true, RequestPath::kMainPage},
      {"search", "GET /NajdiSpojeni?odkud=Lipov%E1&kam=A+%26+B HTTP/1.1", false, RequestPath::kSearch},
      {"search for an unknown station", "GET /NajdiSpojeni?odkud=A&kam=B HTTP/1.1", true, RequestPath::kSearch},
      {"search without protocol", "GET /NajdiSpojeni", true, RequestPath::kSearch},
      {"search without query", "GET /NajdiSpojeni HTTP/1.1", true, RequestPath::kSearch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest request = ParseRequest(c.line, fixture.timetable, 0);
    EXPECT_EQ(c.target, request.target);
    EXPECT_EQ(c.fromMemory, AnswersFromMemory(request));
  }
}

// SendPrepared must put on the wire exactly the bytes that Send would have sent for the body's
// text. This holds between other Sends, for empty text, for text with a NUL, and for a body large
// enough to go out another way.
TEST(CAnswerChannel, SendsAPreparedBodyAsSendWouldHaveSentItsText) {
  const std::string large(100 * 1024, 'x');  // large enough to be sent from a file
  for (const std::string& text : {std::string("<a>"), std::string("cut\0here", 8), std::string(), large}) {
    SCOPED_TRACE(text.size());
    CCollectingChannel plain;
    plain.Send("HTTP/1.1 200 OK\r\n");
    plain.Send(text);
    plain.Send("after");
    CAnswerChannel kept;
    kept.Send("HTTP/1.1 200 OK\r\n");
    kept.SendPrepared(std::make_shared<const CPreparedBody>(text));
    kept.Send("after");
    std::string keptBytes;
    for (const AnswerPiece& piece : kept.TakePieces()) keptBytes += piece.Bytes();
    // Comparing with EXPECT_TRUE keeps a failure from printing both 100 KiB strings.
    EXPECT_TRUE(plain.sent == keptBytes);
  }
}

// The 7 is the connection number that begins each log line. One request gives exactly five calls,
// in order: the connection log line, busy, the line naming what is sent, the closing line ending
// in the milliseconds taken, and idle.
TEST(ServeRequestBytes, ReportsTheConnectionInOrder) {
  CFixtureTimetable fixture;
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  ServeRequestBytes("GET /SeznamStanic HTTP/1.0\r\n\r\n", channel, fixture.timetable, status, 7);
  std::vector<CRecordingStatusTarget::Call> calls = status.Calls();
  ASSERT_EQ(5u, calls.size());
  EXPECT_EQ("log", calls[0].kind);
  EXPECT_EQ("7 - Nav\xE1z\xE1no spojen\xED.", calls[0].text);
  EXPECT_EQ("busy", calls[1].kind);
  EXPECT_EQ("7 - Zas\xEDl\xE1n\xED seznamu v\x9A" "ech stanic.", calls[2].text);
  EXPECT_EQ(0u, calls[3].text.find("7 - Ukon\xE8" "eno spojen\xED ["));
  EXPECT_EQ(" ms].", calls[3].text.substr(calls[3].text.size() - 5));
  EXPECT_EQ("idle", calls[4].kind);
  // The header names the Windows-1250 charset and a Content-Length, so the client can read the
  // body without waiting for the connection to close.
  EXPECT_EQ(0u, channel.sent.find("HTTP/1.0 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\nContent-Length: "));
}

// The page must hold no NUL, and every LF must have a CR before it. The page begins with '<', so
// the first LF is never at position 0, and at - 1 stays in range. The form must carry the
// parameter names that ParseRequest reads.
TEST(BuiltInMainPage, IsTheFormPageInWindows1250WithCrLf) {
  std::string_view page = BuiltInMainPage();
  EXPECT_EQ(0u, page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"));
  EXPECT_EQ(std::string_view::npos, page.find('\0'));
  for (size_t at = page.find('\n'); at != std::string_view::npos; at = page.find('\n', at + 1)) {
    ASSERT_EQ('\r', page[at - 1]) << "line end at " << at;
  }
  for (const char* part : {"charset=windows-1250", "<title>J\xEDzdn\xED \xF8\xE1" "dy</title>",
                           "action=\"NajdiSpojeni\"", "action=\"SeznamStanic\"", "name=\"odkud\"",
                           "name=\"odjezd\"", "name=\"kam\"", "name=\"prestupy\"", "name=\"pres\"",
                           "name=\"spojeni\"", "P\xF8" "ejeme p\xECkn\xFD den"}) {
    EXPECT_NE(std::string_view::npos, page.find(part)) << part;
  }
  EXPECT_EQ("</html>", page.substr(page.size() - 7));
}

}  // namespace

// The date of a dated timetable's search: two forms, checked against the calendar and the range
// the timetable covers; a timetable file takes any date and changes nothing for it.
TEST(ParseRequest, ReadsTheDateOfADatedTimetable) {
  CDatedBuilder builder;
  // Times are minutes after midnight, and -1 stands for no arrival or no departure. Alfa is left
  // at 360 and Beta reached at 370.
  builder.services = {{0, {0, 1, 2}}};
  builder.lines = {{"1", 0, {{"Alfa", -1, 360}, {"Beta", 370, -1}}, {}}};
  const auto dated = builder.Build();  // 2026-10-12 to 2026-10-25
  const std::string range = "2026-10-12 do 2026-10-25!";
  struct Case {
    const char* name;
    std::string date;
    int expected;  // days since 1970-01-01, or -1 for an error
    std::string error;
  };
  // Dates come as year-month-day with dashes or day.month.year with dots. One-digit parts pass in
  // the dotted form: "one digit" fails only on range, not format. A day that does not exist, or
  // month 13, is a format fault, and the date's text is escaped in the message.
  const Case cases[] = {
      {"dashes", "2026-10-17", DaysFromCivil(2026, 10, 17), ""},
      {"dots", "17.10.2026", DaysFromCivil(2026, 10, 17), ""},
      {"one digit", "5.1.2027", -1, "Datum \"5.1.2027\" je mimo platnost jizdniho radu, ten plati od " + range},
      {"first day", "2026-10-12", DaysFromCivil(2026, 10, 12), ""},
      {"last day", "25.10.2026", DaysFromCivil(2026, 10, 25), ""},
      {"the day before", "2026-10-11", -1, "Datum \"2026-10-11\" je mimo platnost jizdniho radu, ten plati od " + range},
      {"no such day", "31.9.2026", -1, "Datum \"31.9.2026\" je ve spatnem formatu, jizdni rad plati od " + range},
      {"month 13", "2026-13-01", -1, "Datum \"2026-13-01\" je ve spatnem formatu, jizdni rad plati od " + range},
      {"words", "zitra", -1, "Datum \"zitra\" je ve spatnem formatu, jizdni rad plati od " + range},
      {"escaped", "<1>", -1, "Datum \"&lt;1&gt;\" je ve spatnem formatu, jizdni rad plati od " + range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedRequest request =
        ParseRequest("GET /NajdiSpojeni?odkud=Alfa&kam=Beta&odjezd=7:00&datum=" + c.date + " HTTP/1.0", *dated, 0);
    EXPECT_EQ(c.error, request.errorWire);
    if (c.expected >= 0) {
      EXPECT_EQ(c.expected, request.query.date);
      // The departure is read as before: 7:00 gives 7 * 60 = 420, even with a date present.
      EXPECT_EQ(420, request.query.minute);
    }
  }
  // Against a timetable file, even an unreadable datum gives no error, because the date is not
  // checked at all there. The odkud value here is sent as raw bytes rather than escapes.
  CFixtureTimetable file;
  const ParsedRequest plain = ParseRequest(
      "GET /NajdiSpojeni?odkud=" + kLipova + "&kam=Lipov%E1&odjezd=7:00&datum=zitra HTTP/1.0", file.timetable, 0);
  EXPECT_EQ("", plain.errorLog);
}
