// tests/server/json_answer_test.cpp
// Answers in JSON: which requests get them (the Accept header), and the station list, the
// connections, what timetable is served and the errors as JSON, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "server/page_writers.h"
#include "server/request.h"
#include "server/request_head.h"
#include "tests/search/dated_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "text/cp1250.h"
#include "timetable/timetable.h"

namespace {

// The whole answer to `request` (the bytes a client sends) on `timetable`.
std::string Answer(const std::string& request, const CTimetable& timetable) {
  // CCollectingChannel keeps every byte written to it in `sent`, so the returned string is the
  // whole answer, head and body together; the recorded status is not looked at here.
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  ServeRequestBytes(request, channel, timetable, status, 1);
  return channel.sent;
}

// A JSON answer with `status` that any origin may read: the body after checking the head and
// the length.
std::string JsonBody(const std::string& answer, const std::string& status = "200 OK") {
  // The head is compared as a prefix, so the order of the lines is part of the check: the status
  // line, the content type, the origin header and then Content-Length, whose value is whatever
  // stands between this prefix and the blank line.
  const std::string head = "HTTP/1.0 " + status +
                           "\r\nContent-type: application/json; charset=utf-8\r\n"
                           "Access-Control-Allow-Origin: *\r\nContent-Length: ";
  const size_t blank = answer.find("\r\n\r\n");
  // On a wrong head or no blank line the test fails here and an empty body comes back, so the
  // caller's comparison fails as well instead of reading past the end of the answer.
  if (answer.compare(0, head.size(), head) != 0 || blank == std::string::npos) {
    ADD_FAILURE() << "not a JSON answer with " << status << ": " << answer;
    return "";
  }
  // Four bytes past the blank line's start skips the CR LF CR LF that ends the head.
  const std::string body = answer.substr(blank + 4);
  // The length value is all the text between the prefix and the blank line, so an answer with a
  // header after Content-Length would fail here; a body of 17 bytes must be preceded by exactly
  // "17".
  EXPECT_EQ(std::to_string(body.size()), answer.substr(head.size(), blank - head.size()));
  return body;
}

// Lipová, A & B and a name with a quote and a backslash on one line with a note.
struct CAwkwardTimetable {
  // Members are built in declaration order, so the directory exists before the constructor writes
  // the file into it, and it outlives the timetable loaded from it.
  CTempDir dir;
  CTimetable timetable;
  CAwkwardTimetable() {
    // The names are written in single-byte Windows-1250, as the tests below then expect them in
    // UTF-8; each literal is split after a hex escape because an escape otherwise goes on through
    // any following hex digit, so "\xED" followed by "ch" would be read as one longer escape.
    const std::string error = timetable.Load(dir.Write("t.xml",
        "<Linka cislo=\"1\">\n"
        "  <Poznamka>Jede v pracovn\xED" "ch dnech.</Poznamka>\n"
        "  <Stanice odjezd=\"6:00\">Lipov\xE1</Stanice>\n"
        "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">A & B</Stanice>\n"
        "  <Stanice prijezd=\"6:20\">Na \"Kopci\" \\ 1</Stanice>\n"
        "</Linka>\n"));
    // Load answers with an error text, empty on success; a failure is reported without stopping
    // the constructor, and the tests then fail on their own comparisons.
    if (!error.empty()) ADD_FAILURE() << error;
  }
};

// A dated timetable: a walk of 4 minutes to Alfa, then the line Den to Gama, every day of two
// weeks from Monday 2026-10-12.
std::unique_ptr<CTimetable> DatedWithWalk() {
  // Times are in minutes of the day and -1 means none: Alfa leaves at 480 (8:00), Beta has 500 and
  // 501 (8:20 and 8:21), Gama arrives at 520 (8:40), as the JSON of the dated test shows; the last
  // member is the line's note.
  CDatedBuilder builder;
  std::vector<int> days;
  // One service that runs on every day index from 0 to dayCount - 1.
  for (int day = 0; day < builder.dayCount; ++day) days.push_back(day);
  builder.services = {{0, days}};
  builder.lines = {{"Den", 0, {{"Alfa", -1, 480}, {"Beta", 500, 501}, {"Gama", 520, -1}}, {"sm\xECr Gama"}}};
  builder.walks = {{"Ypsilon", "Alfa", 4}};
  return builder.Build();
}

// The cases pin the rule: JSON wins only when application/json is named with a quality above zero
// and no lower than any other range listed, wildcards included; a tie goes to JSON, a quality that
// is out of range or not a number drops the entry, other parameters such as level are ignored,
// empty entries are skipped, and types that merely begin with application/json do not count.
TEST(PrefersJson, OnlyWhenApplicationJsonIsNamedAndNotRankedBelowXmlOrHtml) {
  struct Case { const char* accept; bool json; };
  const Case cases[] = {
      {"", false},
      {"application/json", true},
      {"  Application/JSON ; charset=utf-8", true},
      {"application/json;q=0.5", true},
      {"application/json;q=0", false},
      {"application/json;q=0.000", false},
      {"application/json;q=0.001", true},
      {"*/*", false},  // curl's and fetch's default: the XML as ever
      {"application/*", false},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", false},  // a browser
      {"text/html, application/json;q=0.9", false},
      {"application/json, text/html", true},  // a tie goes to JSON, named
      {"text/xml;q=0.5, application/json;q=0.8", true},
      {"application/json;q=0.5, */*", false},
      {"application/json, */*;q=0.1", true},
      {"application/xml, application/json;q=0.99", false},
      {"text/*;q=0.3, application/json;Q=0.4", true},
      {"application/json;q=1.5", false},  // a quality out of range counts for nothing
      {"application/json;q=abc", false},
      {"application/json;q=0.9;q=0", false},
      {"application/jsonx, application/json-seq", false},
      {"application/json;level=1;q=0.7, text/html;q=0.7", true},
      {",,application/json,,", true},
  };
  // SCOPED_TRACE labels each failure with the header that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(c.json, PrefersJson(c.accept));
  }
}

// The cases show the rules of the head: the name is matched in any letter case, the value is kept
// from just after the colon with its leading space, repeated lines are joined with ", ", bare LF
// ends lines too, a line starting with a space is not a header, and neither the request line nor
// bytes after the blank line are read.
TEST(RequestHead, KeepsTheValuesOfAcceptLinesOnly) {
  struct Case { const char* name; std::string bytes; std::string accept; };
  const Case cases[] = {
      {"none", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", ""},
      {"as sent", "GET / HTTP/1.0\r\nAccept: application/json\r\n\r\n", " application/json"},
      {"any letter case", "GET / HTTP/1.0\r\naCCEPT:text/xml\r\n\r\n", "text/xml"},
      {"two lines joined", "GET / HTTP/1.0\nAccept: a\nHost: x\nAccept: b\n\n", " a, b"},
      {"other names", "GET / HTTP/1.0\r\nAccept-Language: cs\r\nX-Accept: json\r\nAccep: j\r\n\r\n", ""},
      {"a continued line is not a header", "GET / HTTP/1.0\r\nX: y\r\n Accept: json\r\n\r\n", ""},
      {"not in the request line", "GET /Accept: HTTP/1.0\r\n\r\n", ""},
      {"not after the head", "GET / HTTP/1.0\r\n\r\nAccept: application/json\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRequestHead head;
    head.Feed(c.bytes);
    EXPECT_EQ(c.accept, head.Accept());
  }
  // However many Accept lines come, what is kept stays bounded.
  std::string many = "GET / HTTP/1.0\r\n";
  // Exactly kMaxHeaderLines header lines of over 8000 bytes each still leave the head complete,
  // and the joined value stops at exactly kMaxLineBytes however long the lines are together.
  for (int i = 0; i < CRequestHead::kMaxHeaderLines; ++i) many += "Accept: " + std::string(8000, 'a') + "\r\n";
  CRequestHead head;
  head.Feed(many + "\r\n");
  EXPECT_TRUE(head.IsComplete());
  EXPECT_EQ(CRequestHead::kMaxLineBytes, head.Accept().size());
}

// The list comes sorted by name, not in the order of the file: A & B, then the Windows-1250 name
// turned into UTF-8, then the one with a quote and a backslash, both escaped for JSON; the
// ampersand stays as it is, with no XML entity.
TEST(JsonAnswers, StationListAndConnectionsInUtf8) {
  CAwkwardTimetable fixture;
  const std::string lipova = "Lipov\xC3\xA1";  // in UTF-8
  EXPECT_EQ("{\"stanice\": [\r\n"
            "  \"A & B\",\r\n"
            "  \"" + lipova + "\",\r\n"
            "  \"Na \\\"Kopci\\\" \\\\ 1\"\r\n"
            "]}\r\n",
            JsonBody(Answer("GET /SeznamStanic HTTP/1.0\r\nAccept: application/json\r\n\r\n", fixture.timetable)));
  // An empty timetable still gives the member, with an empty array on one line.
  EXPECT_EQ("{\"stanice\": []}\r\n",
            JsonBody(Answer("GET /SeznamStanic HTTP/1.0\r\nAccept: application/json\r\n\r\n", CTimetable())));

  // The zone is set only for this scope, and on the query's date summer time is still in force, so
  // every time below carries +02:00.
  const CScopedTimeZone zone("Europe/Prague");
  // The station names are percent-encoded in Windows-1250 (%E1), with + for a space, %22 for the
  // quote and %5C for the backslash; three connections are asked for and the single line gives
  // one.
  const std::string search =
      "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Na+%22Kopci%22+%5C+1&odjezd=5:00&spojeni=3&datum=2026-10-24 HTTP/1.0\r\n";
  EXPECT_EQ("{\"spojeni\": [\r\n"
            "  {\"odjezd_cas\": \"2026-10-24T06:00:00+02:00\", \"prijezd_cas\": \"2026-10-24T06:20:00+02:00\", "
            "\"trvani_min\": 20, \"prestupy\": 0, \"useky\": [\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"1\", \"stanice\": [\r\n"
            "      {\"nazev\": \"" + lipova + "\", \"odjezd\": \"06:00\", \"odjezd_cas\": \"2026-10-24T06:00:00+02:00\"},\r\n"
            "      {\"nazev\": \"A & B\", \"prijezd\": \"06:10\", \"prijezd_cas\": \"2026-10-24T06:10:00+02:00\", "
            "\"odjezd\": \"06:12\", \"odjezd_cas\": \"2026-10-24T06:12:00+02:00\"},\r\n"
            "      {\"nazev\": \"Na \\\"Kopci\\\" \\\\ 1\", \"prijezd\": \"06:20\", \"prijezd_cas\": \"2026-10-24T06:20:00+02:00\"}\r\n"
            "    ], \"poznamky\": [\"Jede v pracovn\xC3\xAD" "ch dnech.\"]}\r\n"
            "  ]}\r\n"
            "]}\r\n",
            JsonBody(Answer(search + "Accept: application/json\r\n\r\n", fixture.timetable)));
  // The line runs one way only, so the opposite direction has no connection and the array is
  // empty; %26 encodes the ampersand of A & B.
  EXPECT_EQ("{\"spojeni\": []}\r\n",
            JsonBody(Answer("GET /NajdiSpojeni?odkud=A+%26+B&kam=Lipov%E1 HTTP/1.0\r\nAccept: application/json\r\n\r\n",
                            fixture.timetable)));
  // Without the header, or with one that does not prefer JSON, the answer is the XML.
  for (const std::string& accept : {std::string(), std::string("Accept: */*\r\n"),
                                    std::string("Accept: text/html, application/json;q=0.9\r\n")}) {
    SCOPED_TRACE(accept);
    const std::string answer = Answer(search + accept + "\r\n", fixture.timetable);
    EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\n"));
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\n<Spojeni>\r\n  <Spoj>\r\n    <Linka cislo=\"1\">\r\n"));
  }
}

// Asked from 7:00, the answer leaves Ypsilon at 7:56, so the 4 minute walk ends at Alfa just when
// the line leaves at 8:00 rather than starting at 7:00; the day-month-year form of the date is
// read too, and the -04:00 offsets are the zone the JSON of the timetable names.
TEST(JsonAnswers, DatedConnectionsCarryTheirDateAndWalks) {
  const auto timetable = DatedWithWalk();
  const std::string answer = Answer(
      "GET /NajdiSpojeni?odkud=Ypsilon&kam=Gama&odjezd=7:00&datum=13.10.2026&spojeni=1 HTTP/1.1\r\n"
      "Accept: application/json\r\n\r\n", *timetable);
  // The status line repeats the request's HTTP/1.1.
  EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\nContent-type: application/json; charset=utf-8\r\n"));
  EXPECT_EQ("{\"spojeni\": [\r\n"
            "  {\"datum\": \"2026-10-13\", \"odjezd_cas\": \"2026-10-13T07:56:00-04:00\", "
            "\"prijezd_cas\": \"2026-10-13T08:40:00-04:00\", \"trvani_min\": 44, \"prestupy\": 0, \"useky\": [\r\n"
            "    {\"typ\": \"presun\", \"minut\": 4, \"stanice\": [\r\n"
            "      {\"nazev\": \"Ypsilon\", \"odjezd\": \"07:56\", \"odjezd_cas\": \"2026-10-13T07:56:00-04:00\"},\r\n"
            "      {\"nazev\": \"Alfa\", \"prijezd\": \"08:00\", \"prijezd_cas\": \"2026-10-13T08:00:00-04:00\"}\r\n"
            "    ]},\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"Den\", \"stanice\": [\r\n"
            "      {\"nazev\": \"Alfa\", \"odjezd\": \"08:00\", \"odjezd_cas\": \"2026-10-13T08:00:00-04:00\"},\r\n"
            "      {\"nazev\": \"Beta\", \"prijezd\": \"08:20\", \"prijezd_cas\": \"2026-10-13T08:20:00-04:00\", "
            "\"odjezd\": \"08:21\", \"odjezd_cas\": \"2026-10-13T08:21:00-04:00\"},\r\n"
            "      {\"nazev\": \"Gama\", \"prijezd\": \"08:40\", \"prijezd_cas\": \"2026-10-13T08:40:00-04:00\"}\r\n"
            "    ], \"poznamky\": [\"sm\xC4\x9Br Gama\"]}\r\n"
            "  ]}\r\n"
            "]}\r\n",
            answer.substr(answer.find("\r\n\r\n") + 4));
}

// Each connection of a JSON answer as "leaves > arrives, N min, N changes: every stop time", its
// times as the answer gives them (ISO 8601 with the offset).
std::vector<std::string> Timeline(const std::string& body) {
  // The duration may be negative in the pattern so that a wrong sign shows up in the line compared
  // rather than as a connection with no times.
  std::vector<std::string> connections;
  const std::regex head("\"odjezd_cas\": \"([^\"]+)\", \"prijezd_cas\": \"([^\"]+)\", \"trvani_min\": (-?\\d+), "
                        "\"prestupy\": (\\d+)");
  // Matches every arrival and departure time of the stops, walks included, in the order they are
  // written.
  const std::regex stopTime("\"(prijezd|odjezd)_cas\": \"([^\"]+)\"");
  // "  {" at the start of a line opens each connection.
  size_t start = body.find("\r\n  {");
  while (start != std::string::npos) {
    const size_t end = body.find("\r\n  {", start + 1);
    const std::string text = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch found;
    // After a failure the connections gathered so far are returned, so the comparison fails as
    // well.
    if (!std::regex_search(text, found, head)) {
      ADD_FAILURE() << "no times: " << text;
      return connections;
    }
    std::string line;
    line.append(found[1].str()).append(" > ").append(found[2].str()).append(", ").append(found[3].str());
    line.append(" min, ").append(found[4].str()).append(" changes:");
    // Stop times are looked for only after the head, so the connection's own departure and arrival
    // are not counted again.
    const std::string stops = text.substr(static_cast<size_t>(found.position(0) + found.length(0)));
    for (std::sregex_iterator it(stops.begin(), stops.end(), stopTime), none; it != none; ++it) {
      line.append(" ").append((*it)[2].str());
    }
    connections.push_back(line);
    // When no further connection opens, `end` is npos and the loop stops.
    start = end;
  }
  return connections;
}

TEST(JsonAnswers, TimesCarryTheirOffsetOnTheNightsTheClocksChange) {
  // New York: on 2026-03-08 the clocks go from 2:00 to 3:00, on 2026-11-01 from 2:00 back to 1:00.
  // Times count from noon less 12 hours of the service day, as in GTFS.
  CDatedBuilder builder;
  // 250 days from this first day reach past both clock changes named above.
  builder.firstDay = DaysFromCivil(2026, 3, 2);
  builder.dayCount = 250;
  const int march7 = DaysFromCivil(2026, 3, 7) - builder.firstDay;
  const int october31 = DaysFromCivil(2026, 10, 31) - builder.firstDay;
  // Each of the three services runs on a single day; the lines refer to them by their second
  // member.
  builder.services = {{0, {march7}}, {0, {october31}}, {0, {october31 + 1}}};
  // Minutes count from noon less 12 hours of the service day: for Jaro that is midnight on
  // standard time, so 1550 is 1:50 EST on the next day and 1630 is 3:10 EST, that is 4:10 EDT, 80
  // minutes later; on the day the clocks go back, noon less 12 hours is 1:00 EDT, so Noc's 90
  // falls at 1:30 EST.
  builder.lines = {
      // 1:50 EST to 4:10 EDT: 80 minutes, not 140.
      {"Jaro", 0, {{"Delta", -1, 1550}, {"Epsilon", 1630, -1}}, {}},
      // 1:00 and 1:57 EDT, then 1:01 EST: 61 minutes, not -56.
      {"Podzim", 1, {{"Alfa", -1, 1500}, {"Beta", 1557, 1557}, {"Gama", 1561, -1}}, {}},
      // From Beta at 1:30 EST (after the 1:57 EDT of the first), to Fi at 1:50 EST.
      {"Noc", 2, {{"Beta", -1, 90}, {"Fi", 110, -1}}, {}},
  };
  const auto timetable = builder.Build();
  struct Case { const char* name; std::string query; std::vector<std::string> connections; };
  // Each query is completed with one connection; in the third case prestupy=1 allows the change at
  // Beta, where Noc's 1:30 EST comes 33 minutes after Podzim's 1:57 EDT, making 110 minutes from
  // 1:00 EDT to 1:50 EST.
  const Case cases[] = {
      {"forward", "odkud=Delta&kam=Epsilon&datum=2026-03-08&odjezd=1:00",
       {"2026-03-08T01:50:00-05:00 > 2026-03-08T04:10:00-04:00, 80 min, 0 changes: "
        "2026-03-08T01:50:00-05:00 2026-03-08T04:10:00-04:00"}},
      {"back", "odkud=Alfa&kam=Gama&datum=2026-11-01&odjezd=0:30",
       {"2026-11-01T01:00:00-04:00 > 2026-11-01T01:01:00-05:00, 61 min, 0 changes: "
        "2026-11-01T01:00:00-04:00 2026-11-01T01:57:00-04:00 2026-11-01T01:57:00-04:00 2026-11-01T01:01:00-05:00"}},
      {"a change in the repeated hour", "odkud=Alfa&kam=Fi&datum=2026-11-01&odjezd=0:30&prestupy=1",
       {"2026-11-01T01:00:00-04:00 > 2026-11-01T01:50:00-05:00, 110 min, 1 changes: "
        "2026-11-01T01:00:00-04:00 2026-11-01T01:57:00-04:00 2026-11-01T01:57:00-04:00 2026-11-01T01:30:00-05:00 "
        "2026-11-01T01:50:00-05:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.connections, Timeline(JsonBody(Answer("GET /NajdiSpojeni?" + c.query + "&spojeni=1 HTTP/1.0\r\n"
                                                      "Accept: application/json\r\n\r\n", *timetable))));
  }
}

TEST(JsonAnswers, TimesOfATimetableFileAreDatedFromTheQuery) {
  // Prague: on 2026-10-25 the clocks go from 3:00 back to 2:00.
  const CScopedTimeZone zone("Europe/Prague");
  CTempDir dir;
  CTimetable timetable;
  // Times in a timetable file are dated from the query's date: 24:20 is the next day's 0:20, and
  // 0:40 after 24:21 is taken as the next day too.
  ASSERT_EQ("", timetable.Load(dir.Write("t.xml",
      "<Linka cislo=\"Noc\">\n"  // past midnight, its times written on
      "  <Stanice odjezd=\"23:50\">A</Stanice>\n  <Stanice prijezd=\"24:20\" odjezd=\"24:21\">B</Stanice>\n"
      "  <Stanice prijezd=\"0:40\">C</Stanice>\n</Linka>\n"
      "<Linka cislo=\"Zmena\">\n"  // across the hour that the clocks repeat
      "  <Stanice odjezd=\"1:50\">D</Stanice>\n  <Stanice prijezd=\"3:10\">E</Stanice>\n</Linka>\n"
      "<Linka cislo=\"Rano\">\n"
      "  <Stanice prijezd=\"5:55\" odjezd=\"6:00\">A</Stanice>\n  <Stanice prijezd=\"6:30\">C</Stanice>\n</Linka>\n")));
  struct Case { const char* name; std::string query; std::vector<std::string> connections; };
  // Across the repeated hour, 1:50 at +02:00 to 3:10 at +01:00 is 140 minutes, not the 80 of a
  // plain day; asking for 24:00 moves the search to the next day's midnight, where the same ride
  // takes 80.
  const Case cases[] = {
      {"past midnight", "odkud=A&kam=C&datum=2026-10-20&odjezd=23:00&spojeni=2",
       {"2026-10-20T23:50:00+02:00 > 2026-10-21T00:40:00+02:00, 50 min, 0 changes: "
        "2026-10-20T23:50:00+02:00 2026-10-21T00:20:00+02:00 2026-10-21T00:21:00+02:00 2026-10-21T00:40:00+02:00",
        // Round the clock to the next morning; the vehicle's arrival before it leaves is kept.
        "2026-10-21T06:00:00+02:00 > 2026-10-21T06:30:00+02:00, 30 min, 0 changes: "
        "2026-10-21T05:55:00+02:00 2026-10-21T06:00:00+02:00 2026-10-21T06:30:00+02:00"}},
      {"the repeated hour", "odkud=D&kam=E&datum=2026-10-25&odjezd=1:00&spojeni=1",
       {"2026-10-25T01:50:00+02:00 > 2026-10-25T03:10:00+01:00, 140 min, 0 changes: "
        "2026-10-25T01:50:00+02:00 2026-10-25T03:10:00+01:00"}},
      {"24:00 is the next day", "odkud=D&kam=E&datum=2026-10-20&odjezd=24:00&spojeni=1",
       {"2026-10-21T01:50:00+02:00 > 2026-10-21T03:10:00+02:00, 80 min, 0 changes: "
        "2026-10-21T01:50:00+02:00 2026-10-21T03:10:00+02:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.connections, Timeline(JsonBody(Answer("GET /NajdiSpojeni?" + c.query + " HTTP/1.0\r\n"
                                                      "Accept: application/json\r\n\r\n", timetable))));
  }
}

// A GTFS feed of two agencies: a train (a basic route_type, colours, a train number) from a
// platform of Penn to Jamaica, a walk of transfers.txt to Kew about a kilometre north, and a bus
// (an extended route_type) to Babylon.
struct CRideFeed {
  CTempDir dir;
  CTimetable timetable;
  CRideFeed() {
    // The feed folder is made first, then each file is written into it and the folder is handed to
    // Load.
    std::filesystem::create_directories(dir.path() / "feed");
    // P is a station (location_type 1) and P1 one of its platforms with code 1A; the transfer from
    // J to K takes 600 seconds, which is 10 minutes; one route has a basic type and colours in
    // lower case, the other an extended type and a short name; the calendar runs every day of one
    // month.
    const std::pair<const char*, const char*> files[] = {
        {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\n"
                       "MTA,MTA Bus,http://x,America/New_York\nLI,Long Island Rail Road,http://y,America/New_York\n"},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon,parent_station,location_type,platform_code\n"
                      "P,Penn,40.75,-73.99,,1,\nP1,Penn 1,40.7501,-73.99,P,0,1A\nJ,Jamaica,40.7,-73.8,,,\n"
                      "K,Kew,40.709,-73.8,,,\nB,Babylon,40.65,-73.3,,,\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type,route_color,route_text_color\n"
                       "R1,LI,,Babylon Branch,2,00985f,FFFFFF\nR2,MTA,Q10,,715,,\n"},
        {"trips.txt", "route_id,service_id,trip_id,trip_headsign,trip_short_name\nR1,S,T1,Babylon,6102\nR2,S,T2,Kew \"Gardens\",\n"},
        {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                           "T1,08:00:00,08:00:00,P1,1\nT1,08:20:00,08:20:00,J,2\nT2,08:40:00,08:40:00,K,1\nT2,09:30:00,09:30:00,B,2\n"},
        {"transfers.txt", "from_stop_id,to_stop_id,transfer_type,min_transfer_time\nJ,K,2,600\n"},
        {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                         "S,1,1,1,1,1,1,1,20261001,20261031\n"},
    };
    // Each pair is unpacked into the file's name and its content.
    for (const auto& [name, content] : files) dir.Write(std::string("feed/") + name, content);
    const std::string error = timetable.Load((dir.path() / "feed").string());
    if (!error.empty()) ADD_FAILURE() << error;
  }
};

// The line of a ride joins the route's long name and the trip's short name, colours come with #
// and in upper case, the walk of transfers.txt lasts its 10 minutes and is given 1001 metres for
// Kew lying 0.009 degrees of latitude north of Jamaica, and the boarding stop shows the station's
// name with the platform's id, code and place.
TEST(JsonAnswers, RidesTellTheirRouteAndTripStopsTheirIdsAndPlacesWalksTheirLength) {
  CRideFeed feed;
  const std::string body = JsonBody(Answer("GET /NajdiSpojeni?odkud=Penn&kam=Babylon&datum=2026-10-14&odjezd=7:00&"
                                           "prestupy=1&spojeni=1 HTTP/1.0\r\nAccept: application/json\r\n\r\n",
                                           feed.timetable));
  EXPECT_EQ("{\"spojeni\": [\r\n"
            "  {\"datum\": \"2026-10-14\", \"odjezd_cas\": \"2026-10-14T08:00:00-04:00\", "
            "\"prijezd_cas\": \"2026-10-14T09:30:00-04:00\", \"trvani_min\": 90, \"prestupy\": 1, \"useky\": [\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"Babylon Branch 6102\", \"druh\": \"rail\", \"typ_trasy\": 2, "
            "\"linka_id\": \"R1\", \"linka_dlouhy_nazev\": \"Babylon Branch\", \"barva\": \"#00985F\", "
            "\"barva_textu\": \"#FFFFFF\", \"dopravce\": \"Long Island Rail Road\", \"spoj_id\": \"T1\", "
            "\"spoj_cislo\": \"6102\", \"smer\": \"Babylon\", \"stanice\": [\r\n"
            // Boarded at the platform P1 (1A), where it is.
            "      {\"nazev\": \"Penn\", \"stanice_id\": \"P\", \"zastavka_id\": \"P1\", \"nastupiste\": \"1A\", "
            "\"lat\": 40.7501, \"lon\": -73.99, \"odjezd\": \"08:00\", "
            "\"odjezd_cas\": \"2026-10-14T08:00:00-04:00\"},\r\n"
            "      {\"nazev\": \"Jamaica\", \"stanice_id\": \"J\", \"zastavka_id\": \"J\", \"lat\": 40.7, \"lon\": -73.8, "
            "\"prijezd\": \"08:20\", \"prijezd_cas\": \"2026-10-14T08:20:00-04:00\"}\r\n"
            "    ], \"poznamky\": [\"sm\xC4\x9Br Babylon\"]},\r\n"
            "    {\"typ\": \"presun\", \"minut\": 10, \"metru\": 1001, \"stanice\": [\r\n"
            "      {\"nazev\": \"Jamaica\", \"stanice_id\": \"J\", \"lat\": 40.7, \"lon\": -73.8, \"odjezd\": \"08:20\", "
            "\"odjezd_cas\": \"2026-10-14T08:20:00-04:00\"},\r\n"
            "      {\"nazev\": \"Kew\", \"stanice_id\": \"K\", \"lat\": 40.709, \"lon\": -73.8, \"prijezd\": \"08:30\", "
            "\"prijezd_cas\": \"2026-10-14T08:30:00-04:00\"}\r\n"
            "    ]},\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"Q10\", \"druh\": \"bus\", \"typ_trasy\": 715, \"linka_id\": \"R2\", "
            "\"linka_kratky_nazev\": \"Q10\", \"dopravce\": \"MTA Bus\", \"spoj_id\": \"T2\", \"smer\": \"Kew 'Gardens'\", "
            "\"stanice\": [\r\n"
            "      {\"nazev\": \"Kew\", \"stanice_id\": \"K\", \"zastavka_id\": \"K\", \"lat\": 40.709, \"lon\": -73.8, "
            "\"odjezd\": \"08:40\", "
            "\"odjezd_cas\": \"2026-10-14T08:40:00-04:00\"},\r\n"
            "      {\"nazev\": \"Babylon\", \"stanice_id\": \"B\", \"zastavka_id\": \"B\", \"lat\": 40.65, \"lon\": -73.3, "
            "\"prijezd\": \"09:30\", "
            "\"prijezd_cas\": \"2026-10-14T09:30:00-04:00\"}\r\n"
            "    ], \"poznamky\": [\"sm\xC4\x9Br Kew 'Gardens'\"]}\r\n"
            "  ]}\r\n"
            "]}\r\n",
            body);
}

// Each case gives the status line, the code, the parameter (empty for none) and the text as it
// stands inside the JSON string, escapes included; it is written in Windows-1250 and turned into
// UTF-8 before the comparison.
TEST(JsonAnswers, ErrorsCarryAStatusACodeTheParameterAndCzechWords) {
  CAwkwardTimetable fixture;
  const auto dated = DatedWithWalk();
  // `text` is Windows-1250 here, UTF-8 in the answer.
  struct Case { const char* name; std::string line; const CTimetable* timetable; std::string status, code, parameter, text; };
  // In the time case no station is given, yet the unreadable time is the error reported.
  const std::string bad = "400 Bad Request";
  const Case cases[] = {
      // Server odpovídá jen na požadavky GET.
      {"method", "POST / HTTP/1.0", &fixture.timetable, bad, "bad-method", "",
       "Server odpov\xED" "d\xE1 jen na po\x9E" "adavky GET."},
      // Protokol „FTP/1“ server nepodporuje.
      {"protocol", "GET / FTP/1", &fixture.timetable, bad, "bad-protocol", "",
       "Protokol \x84" "FTP/1\x93 server nepodporuje."},
      // Adresu „/x<y“ server nezná.
      {"path", "GET /x<y HTTP/1.0", &fixture.timetable, "404 Not Found", "unknown-path", "",
       "Adresu \x84/x<y\x93 server nezn\xE1."},
      // Parametr „Odkud“ vyhledávání nezná.
      {"parameter", "GET /NajdiSpojeni?Odkud=A HTTP/1.0", &fixture.timetable, bad, "unknown-parameter", "Odkud",
       "Parametr \x84Odkud\x93 vyhled\xE1v\xE1n\xED nezn\xE1."},
      {"missing", "GET /NajdiSpojeni?odkud=A+%26+B HTTP/1.0", &fixture.timetable, bad, "missing-parameter", "kam",
       "Zadejte stanici, kam chcete jet."},
      // The raw name, escaped for JSON: a quote, a backslash, a control byte, a Czech letter.
      // Stanici „"\\u0001č“ (Odkud) jízdní řády neznají.
      {"station", "GET /NajdiSpojeni?odkud=%22%5C%01%E8 HTTP/1.0", &fixture.timetable, bad, "unknown-station", "odkud",
       "Stanici \x84\\\"\\\\\\u0001\xE8\x93 (Odkud) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED."},
      // Stanici s id „7“ (Kam) jízdní řády neznají.
      {"station id", "GET /NajdiSpojeni?odkud=A+%26+B&kamId=7 HTTP/1.0", &fixture.timetable, bad, "unknown-station",
       "kamId", "Stanici s id \x84" "7\x93 (Kam) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED."},
      // A name sent in UTF-8 comes back as sent: Stanici „Lipově“ (Odkud) jízdní řády neznají.
      {"name in UTF-8", "GET /NajdiSpojeni?odkud=Lipov%C4%9B HTTP/1.0", &fixture.timetable, bad, "unknown-station",
       "odkud", "Stanici \x84Lipov\xEC\x93 (Odkud) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED."},
      // Stanici „X“ (Přes) jízdní řády neznají.
      {"via", "GET /NajdiSpojeni?odkud=A+%26+B&kam=A+%26+B&pres=X HTTP/1.0", &fixture.timetable, bad,
       "unknown-station", "pres", "Stanici \x84X\x93 (P\xF8" "es) j\xEDzdn\xED \xF8\xE1" "dy neznaj\xED."},
      // Čas odjezdu „7x30“ nelze přečíst: zadejte jej například jako 7:30.
      {"time", "GET /NajdiSpojeni?odjezd=7x30 HTTP/1.0", &fixture.timetable, bad, "bad-value", "odjezd",
       "\xC8" "as odjezdu \x84" "7x30\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako 7:30."},
      // Počet spojení „-1“ nemůže být záporný.
      {"range", "GET /NajdiSpojeni?odkud=A+%26+B&kam=A+%26+B&spojeni=-1 HTTP/1.0", &fixture.timetable, bad,
       "out-of-range", "spojeni", "Po\xE8" "et spojen\xED \x84-1\x93 nem\xF9\x9E" "e b\xFDt z\xE1porn\xFD."},
      // Datum „zitra“ nelze přečíst: zadejte jej například jako 2026-10-12. Jízdní řád platí od
      // 2026-10-12 do 2026-10-25.
      {"date format", "GET /NajdiSpojeni?odkud=Alfa&kam=Gama&datum=zitra HTTP/1.0", dated.get(), bad, "bad-value",
       "datum", "Datum \x84zitra\x93 nelze p\xF8" "e\xE8\xEDst: zadejte jej nap\xF8\xEDklad jako 2026-10-12. "
       "J\xEDzdn\xED \xF8\xE1" "d plat\xED od 2026-10-12 do 2026-10-25."},
      // Datum 2027-01-01 leží mimo platnost jízdního řádu, ten platí od 2026-10-12 do 2026-10-25.
      {"date range", "GET /NajdiSpojeni?odkud=Alfa&kam=Gama&datum=2027-01-01 HTTP/1.0", dated.get(), bad,
       "date-out-of-range", "datum", "Datum 2027-01-01 le\x9E\xED mimo platnost j\xEDzdn\xEDho \xF8\xE1" "du, ten plat\xED "
       "od 2026-10-12 do 2026-10-25."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parametr member is written only when the case names a parameter.
    const std::string parameter = c.parameter.empty() ? "" : ", \"parametr\": \"" + c.parameter + "\"";
    EXPECT_EQ("{\"chyba\": {\"kod\": \"" + c.code + "\"" + parameter + ", \"text\": \"" + Cp1250ToUtf8(c.text) + "\"}}\r\n",
              JsonBody(Answer(c.line + "\r\nAccept: application/json\r\n\r\n", *c.timetable), c.status));
  }
  // The same errors without the header are the XML ones, status, texts and escapes as ever.
  struct XmlCase { std::string line, body; };
  // Without the header the status is 200 OK even for these errors; the less-than sign of the
  // address is escaped as an entity, while the quote and the Windows-1250 byte of the name go out
  // as sent.
  const XmlCase xmlCases[] = {
      {"GET /x<y HTTP/1.0", "<Chyba>Nepodporovane url /x&lt;y!</Chyba>\r\n"},
      {"GET /NajdiSpojeni?odkud=%22%E8 HTTP/1.0", "<Chyba>Parametr odkud \"\"\xE8\" neodpovida zadne stanici!</Chyba>\r\n"},
  };
  for (const XmlCase& c : xmlCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\nContent-Length: " +
                  std::to_string(c.body.size()) + "\r\n\r\n" + c.body,
              Answer(c.line + "\r\n\r\n", fixture.timetable));
  }
}

// allowAnyOrigin is set after parsing, so the same request is answered once with the origin header
// and once without; the fourth argument of ParseRequest is the Accept value.
TEST(JsonAnswers, TheSettingLeavesTheOriginHeaderOut) {
  CAwkwardTimetable fixture;
  const char* const lines[] = {"GET /SeznamStanic HTTP/1.0", "GET /JizdniRad HTTP/1.0", "GET /x HTTP/1.0",
                               "GET /NajdiSpojeni?odkud=Lipov%E1&kam=A+%26+B HTTP/1.0"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    for (const bool allow : {true, false}) {
      ParsedRequest request = ParseRequest(line, fixture.timetable, 0, "application/json");
      request.allowAnyOrigin = allow;
      CCollectingChannel channel;
      CRecordingStatusTarget status;
      AnswerRequest(request, channel, fixture.timetable, status, 1);
      const std::string head = channel.sent.substr(0, channel.sent.find("\r\n\r\n"));
      EXPECT_NE(std::string::npos, head.find("\r\nContent-type: application/json; charset=utf-8\r\n"));
      EXPECT_EQ(allow, head.find("\r\nAccess-Control-Allow-Origin: *\r\n") != std::string::npos) << head;
    }
    // Never on an answer in XML.
    CCollectingChannel channel;
    CRecordingStatusTarget status;
    AnswerRequest(ParseRequest(line, fixture.timetable, 0, ""), channel, fixture.timetable, status, 1);
    EXPECT_EQ(std::string::npos, channel.sent.find("Access-Control")) << channel.sent;
  }
}

TEST(JsonAnswers, WhatIsServedWithTheMembersItHas) {
  CAwkwardTimetable fixture;
  // A name with a Czech letter and a quote, and the load's time and length.
  const TimetableOrigin origin{"J\xEDzdn\xED \"rad\".xml", 1'800'000'000, 12};
  const std::string named(PrepareTimetableInfoJson(fixture.timetable, origin)->Text());
  // The name's letters come out in UTF-8 and its quotes escaped with a backslash; the time is
  // written in the local zone of the machine running the test, so the pattern allows either of two
  // days and any offset; the counts are the fixture's 3 stations, 1 line and 3 stops.
  EXPECT_TRUE(std::regex_match(named, std::regex("\\{\"jizdni_rad\": \\{\r\n"
                                                 "  \"nazev\": \"J\xC3\xAD" "zdn\xC3\xAD \\\\\"rad\\\\\".xml\",\r\n"
                                                 "  \"druh\": \"soubor\",\r\n"
                                                 "  \"pocty\": \\{\"stanic\": 3, \"linek\": 1, \"zastaveni\": 3\\},\r\n"
                                                 "  \"nacteno\": \\{\"cas\": "
                                                 "\"2027-01-1[45]T\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\", \"trvani_ms\": 12\\}\r\n"
                                                 "\\}\\}")))
      << named;

  // Without an origin, from a request: the answer made for it.
  const auto dated = DatedWithWalk();
  // Without an origin there is no name and no load time, but a GTFS timetable adds its validity
  // and zone; the counts are 4 stations (the walk's Ypsilon with the line's three), 1 line and 3
  // stops.
  EXPECT_EQ("{\"jizdni_rad\": {\r\n"
            "  \"druh\": \"GTFS\",\r\n"
            "  \"platnost\": {\"od\": \"2026-10-12\", \"do\": \"2026-10-25\"},\r\n"
            "  \"casove_pasmo\": \"America/New_York\",\r\n"
            "  \"pocty\": {\"stanic\": 4, \"linek\": 1, \"zastaveni\": 3}\r\n"
            "}}\r\n",
            JsonBody(Answer("GET /JizdniRad HTTP/1.0\r\nAccept: application/json\r\n\r\n", *dated)));
  // Prepared at load and sent as made.
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  // Bodies prepared from the timetable are passed to AnswerRequest as its last argument and sent
  // as they were made.
  const PreparedBodies prepared = PrepareBodies(fixture.timetable, origin);
  AnswerRequest(ParseRequest("GET /JizdniRad HTTP/1.0", fixture.timetable, 0, "application/json"), channel,
                fixture.timetable, status, 1, &prepared);
  // The prepared text has no final line end; the answer adds CR LF after it.
  EXPECT_EQ(named + "\r\n", JsonBody(channel.sent));
}

// The readable pages answer in HTML even when JSON is asked for, and so do their faults: an
// unknown station and a POST.
TEST(JsonAnswers, TheReadablePagesStayHtmlTheirFaultsToo) {
  CAwkwardTimetable fixture;
  const std::string pageHead = "HTTP/1.0 200 OK\r\nContent-type: text/html; charset=windows-1250\r\n";
  for (const char* line : {"GET /Stanice HTTP/1.0", "GET /Spojeni?odkud=Lipov%E1&kam=A+%26+B HTTP/1.0",
                           "GET /Spojeni?odkud=Praha&kam=A+%26+B HTTP/1.0", "POST /Spojeni HTTP/1.0"}) {
    SCOPED_TRACE(line);
    const std::string answer = Answer(std::string(line) + "\r\nAccept: application/json\r\n\r\n", fixture.timetable);
    EXPECT_EQ(0u, answer.find(pageHead)) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\n<!DOCTYPE html>")) << answer;
  }
  // Such a page keeps the XML format, so when the server is busy it is refused as for a browser.
  const ParsedRequest page = ParseRequest("GET /Spojeni HTTP/1.0", fixture.timetable, 0, "application/json");
  EXPECT_EQ(AnswerFormat::kXml, page.format) << "a busy server's 503 as for a browser";
}

// The refusal's head is checked whole: status 503, the JSON type, the origin header only when
// allowed, the length and a Retry-After of 5, in that order; the body is written here directly in
// UTF-8.
TEST(JsonAnswers, ARefusedRequestIsABusyErrorWithItsCzechTextInUtf8) {
  // Server je přetížen, zkuste to prosím za chvíli znovu.
  const std::string body = "{\"chyba\": {\"kod\": \"busy\", \"text\": \"Server je p\xC5\x99" "et\xC3\xAD\xC5\xBE" "en, "
                           "zkuste to pros\xC3\xADm za chv\xC3\xADli znovu.\"}}\r\n";
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    CCollectingChannel channel;
    CRecordingStatusTarget status;
    RefuseRequest(channel, status, 1, AnswerFormat::kJson, allow);
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable\r\nContent-type: application/json; charset=utf-8\r\n" +
                  std::string(allow ? "Access-Control-Allow-Origin: *\r\n" : "") + "Content-Length: " +
                  std::to_string(body.size()) + "\r\nRetry-After: 5\r\n\r\n" + body,
              channel.sent);
  }
}

}  // namespace
