// tests/server/json_answer_test.cpp
// Answers in JSON: which requests get them (the Accept header), and the station list, the
// connections, what timetable is served and the errors as JSON, byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "server/page_writers.h"
#include "server/request.h"
#include "server/request_head.h"
#include "tests/search/dated_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

namespace {

const std::string kJsonHead = "HTTP/1.0 200 OK\r\nContent-type: application/json; charset=utf-8\r\nContent-Length: ";

// The whole answer to `request` (the bytes a client sends) on `timetable`.
std::string Answer(const std::string& request, const CTimetable& timetable) {
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  ServeRequestBytes(request, channel, timetable, status, 1);
  return channel.sent;
}

// A JSON answer with status 200: the body after checking the head and the length.
std::string JsonBody(const std::string& answer) {
  const size_t blank = answer.find("\r\n\r\n");
  if (answer.compare(0, kJsonHead.size(), kJsonHead) != 0 || blank == std::string::npos) {
    ADD_FAILURE() << "not a JSON answer: " << answer;
    return "";
  }
  const std::string body = answer.substr(blank + 4);
  EXPECT_EQ(std::to_string(body.size()), answer.substr(kJsonHead.size(), blank - kJsonHead.size()));
  return body;
}

// Lipová, A & B and a name with a quote and a backslash on one line with a note.
struct CAwkwardTimetable {
  CTempDir dir;
  CTimetable timetable;
  CAwkwardTimetable() {
    const std::string error = timetable.Load(dir.Write("t.xml",
        "<Linka cislo=\"1\">\n"
        "  <Poznamka>Jede v pracovn\xED" "ch dnech.</Poznamka>\n"
        "  <Stanice odjezd=\"6:00\">Lipov\xE1</Stanice>\n"
        "  <Stanice prijezd=\"6:10\" odjezd=\"6:12\">A & B</Stanice>\n"
        "  <Stanice prijezd=\"6:20\">Na \"Kopci\" \\ 1</Stanice>\n"
        "</Linka>\n"));
    if (!error.empty()) ADD_FAILURE() << error;
  }
};

// A dated timetable: a walk of 4 minutes to Alfa, then the line Den to Gama, every day of two
// weeks from Monday 2026-10-12.
std::unique_ptr<CTimetable> DatedWithWalk() {
  CDatedBuilder builder;
  std::vector<int> days;
  for (int day = 0; day < builder.dayCount; ++day) days.push_back(day);
  builder.services = {{0, days}};
  builder.lines = {{"Den", 0, {{"Alfa", -1, 480}, {"Beta", 500, 501}, {"Gama", 520, -1}}, {"sm\xECr Gama"}}};
  builder.walks = {{"Ypsilon", "Alfa", 4}};
  return builder.Build();
}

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(c.json, PrefersJson(c.accept));
  }
}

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
  for (int i = 0; i < CRequestHead::kMaxHeaderLines; ++i) many += "Accept: " + std::string(8000, 'a') + "\r\n";
  CRequestHead head;
  head.Feed(many + "\r\n");
  EXPECT_TRUE(head.IsComplete());
  EXPECT_EQ(CRequestHead::kMaxLineBytes, head.Accept().size());
}

TEST(JsonAnswers, StationListAndConnectionsInUtf8) {
  CAwkwardTimetable fixture;
  const std::string lipova = "Lipov\xC3\xA1";  // in UTF-8
  EXPECT_EQ("{\"stanice\": [\r\n"
            "  \"A & B\",\r\n"
            "  \"" + lipova + "\",\r\n"
            "  \"Na \\\"Kopci\\\" \\\\ 1\"\r\n"
            "]}\r\n",
            JsonBody(Answer("GET /SeznamStanic HTTP/1.0\r\nAccept: application/json\r\n\r\n", fixture.timetable)));
  EXPECT_EQ("{\"stanice\": []}\r\n",
            JsonBody(Answer("GET /SeznamStanic HTTP/1.0\r\nAccept: application/json\r\n\r\n", CTimetable())));

  const std::string search = "GET /NajdiSpojeni?odkud=Lipov%E1&kam=Na+%22Kopci%22+%5C+1&odjezd=5:00&spojeni=3 HTTP/1.0\r\n";
  EXPECT_EQ("{\"spojeni\": [\r\n"
            "  {\"useky\": [\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"1\", \"stanice\": [\r\n"
            "      {\"nazev\": \"" + lipova + "\", \"odjezd\": \"06:00\"},\r\n"
            "      {\"nazev\": \"A & B\", \"prijezd\": \"06:10\", \"odjezd\": \"06:12\"},\r\n"
            "      {\"nazev\": \"Na \\\"Kopci\\\" \\\\ 1\", \"prijezd\": \"06:20\"}\r\n"
            "    ], \"poznamky\": [\"Jede v pracovn\xC3\xAD" "ch dnech.\"]}\r\n"
            "  ]}\r\n"
            "]}\r\n",
            JsonBody(Answer(search + "Accept: application/json\r\n\r\n", fixture.timetable)));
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

TEST(JsonAnswers, DatedConnectionsCarryTheirDateAndWalks) {
  const auto timetable = DatedWithWalk();
  const std::string answer = Answer(
      "GET /NajdiSpojeni?odkud=Ypsilon&kam=Gama&odjezd=7:00&datum=13.10.2026&spojeni=1 HTTP/1.1\r\n"
      "Accept: application/json\r\n\r\n", *timetable);
  EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\nContent-type: application/json; charset=utf-8\r\n"));
  EXPECT_EQ("{\"spojeni\": [\r\n"
            "  {\"datum\": \"2026-10-13\", \"useky\": [\r\n"
            "    {\"typ\": \"presun\", \"minut\": 4, \"stanice\": [\r\n"
            "      {\"nazev\": \"Ypsilon\", \"odjezd\": \"07:56\"},\r\n"
            "      {\"nazev\": \"Alfa\", \"prijezd\": \"08:00\"}\r\n"
            "    ]},\r\n"
            "    {\"typ\": \"linka\", \"cislo\": \"Den\", \"stanice\": [\r\n"
            "      {\"nazev\": \"Alfa\", \"odjezd\": \"08:00\"},\r\n"
            "      {\"nazev\": \"Beta\", \"prijezd\": \"08:20\", \"odjezd\": \"08:21\"},\r\n"
            "      {\"nazev\": \"Gama\", \"prijezd\": \"08:40\"}\r\n"
            "    ], \"poznamky\": [\"sm\xC4\x9Br Gama\"]}\r\n"
            "  ]}\r\n"
            "]}\r\n",
            answer.substr(answer.find("\r\n\r\n") + 4));
}

TEST(JsonAnswers, ErrorsCarryACodeTheParameterAndTheText) {
  CAwkwardTimetable fixture;
  const auto dated = DatedWithWalk();
  struct Case { const char* name; std::string line; const CTimetable* timetable; std::string body; };
  const Case cases[] = {
      {"method", "POST / HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"bad-method\", \"text\": \"Ocekavane slovo GET nebylo nalezeno!\"}}"},
      {"protocol", "GET / FTP/1", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"bad-protocol\", \"text\": \"Protokol FTP/1 neni podporovan!\"}}"},
      {"path", "GET /x<y HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"unknown-path\", \"text\": \"Nepodporovane url /x<y!\"}}"},
      {"parameter", "GET /NajdiSpojeni?Odkud=A HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"unknown-parameter\", \"parametr\": \"Odkud\", "
       "\"text\": \"Neznamy parametr \\\"Odkud\\\" v /NajdiSpojeni!\"}}"},
      {"missing", "GET /NajdiSpojeni?odkud=A+%26+B HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"missing-parameter\", \"parametr\": \"kam\", "
       "\"text\": \"Chybi parametr kam v /NajdiSpojeni!\"}}"},
      // The raw name, escaped for JSON: a quote, a backslash, a control byte, a Czech letter.
      {"station", "GET /NajdiSpojeni?odkud=%22%5C%01%E8 HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"unknown-station\", \"parametr\": \"odkud\", "
       "\"text\": \"Parametr odkud \\\"\\\"\\\\\\u0001\xC4\x8D\\\" neodpovida zadne stanici!\"}}"},
      {"via", "GET /NajdiSpojeni?odkud=A+%26+B&kam=A+%26+B&pres=X HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"unknown-station\", \"parametr\": \"pres\", "
       "\"text\": \"Parametr pres \\\"X\\\" neodpovida zadne stanici!\"}}"},
      {"time", "GET /NajdiSpojeni?odjezd=7x30 HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"bad-value\", \"parametr\": \"odjezd\", "
       "\"text\": \"Odjezd \\\"7x30\\\" je ve spatnem formatu!\"}}"},
      {"range", "GET /NajdiSpojeni?odkud=A+%26+B&kam=A+%26+B&spojeni=-1 HTTP/1.0", &fixture.timetable,
       "{\"chyba\": {\"kod\": \"out-of-range\", \"parametr\": \"spojeni\", "
       "\"text\": \"Parametr spojeni \\\"-1\\\" je mimo rozsah!\"}}"},
      {"date format", "GET /NajdiSpojeni?odkud=Alfa&kam=Gama&datum=zitra HTTP/1.0", dated.get(),
       "{\"chyba\": {\"kod\": \"bad-value\", \"parametr\": \"datum\", \"text\": "
       "\"Datum \\\"zitra\\\" je ve spatnem formatu, jizdni rad plati od 2026-10-12 do 2026-10-25!\"}}"},
      {"date range", "GET /NajdiSpojeni?odkud=Alfa&kam=Gama&datum=2027-01-01 HTTP/1.0", dated.get(),
       "{\"chyba\": {\"kod\": \"date-out-of-range\", \"parametr\": \"datum\", \"text\": "
       "\"Datum \\\"2027-01-01\\\" je mimo platnost jizdniho radu, ten plati od 2026-10-12 do 2026-10-25!\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.body + "\r\n", JsonBody(Answer(c.line + "\r\nAccept: application/json\r\n\r\n", *c.timetable)));
  }
  // The same error without the header is the XML one, its text escaped as ever.
  const std::string xml = Answer("GET /x<y HTTP/1.0\r\n\r\n", fixture.timetable);
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\nContent-Length: 43\r\n\r\n"
            "<Chyba>Nepodporovane url /x&lt;y!</Chyba>\r\n",
            xml);
}

TEST(JsonAnswers, WhatIsServedWithTheMembersItHas) {
  CAwkwardTimetable fixture;
  // A name with a Czech letter and a quote, and the load's time and length.
  const TimetableOrigin origin{"J\xEDzdn\xED \"rad\".xml", 1'800'000'000, 12};
  const std::string named(PrepareTimetableInfoJson(fixture.timetable, origin)->Text());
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
  const PreparedBodies prepared = PrepareBodies(fixture.timetable, origin);
  AnswerRequest(ParseRequest("GET /JizdniRad HTTP/1.0", fixture.timetable, 0, "application/json"), channel,
                fixture.timetable, status, 1, &prepared);
  EXPECT_EQ(named + "\r\n", JsonBody(channel.sent));
}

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
  const ParsedRequest page = ParseRequest("GET /Spojeni HTTP/1.0", fixture.timetable, 0, "application/json");
  EXPECT_EQ(AnswerFormat::kXml, page.format) << "a busy server's 503 as for a browser";
}

TEST(JsonAnswers, ARefusedRequestIsABusyErrorWithItsCzechTextInUtf8) {
  CCollectingChannel channel;
  CRecordingStatusTarget status;
  RefuseRequest(channel, status, 1, AnswerFormat::kJson);
  // Server je přetížen, zkuste to prosím za chvíli znovu.
  const std::string body = "{\"chyba\": {\"kod\": \"busy\", \"text\": \"Server je p\xC5\x99" "et\xC3\xAD\xC5\xBE" "en, "
                           "zkuste to pros\xC3\xADm za chv\xC3\xADli znovu.\"}}\r\n";
  EXPECT_EQ("HTTP/1.0 503 Service Unavailable\r\nContent-type: application/json; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nRetry-After: 5\r\n\r\n" + body,
            channel.sent);
}

}  // namespace
