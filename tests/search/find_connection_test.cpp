// tests/search/find_connection_test.cpp
#include "search/find_connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/search/search_fixture.h"

namespace {

// Writes minutes as unpadded hours and two-digit minutes with no wrap to the day, so 380 gives
// 6:20 and 1450 gives 24:10.
std::string Clock(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
  return text;
}

// Replaces the one "@" in `text` with `value`.
std::string Fill(std::string text, const std::string& value) { return text.replace(text.find('@'), 1, value); }

// Checks the cap on rides: transfers t allows t + 1 rides, and values above 10 count as 10. Eleven
// rides is therefore the most, the twelve-hop chain to S12 is never found, and a negative count
// finds nothing.
TEST(FindConnection, TransfersLimitTheRides) {
  // A chain S00 -> S01 -> ... -> S12, one line per hop, each leaving when the previous arrives.
  std::string text;
  // Hop h runs from S(h-1) at minute 360 + 20h to S(h) ten minutes later, so hop 1 is 6:20 to 6:30
  // and hop 2 leaves S01 at 6:40.
  for (int hop = 1; hop <= 12; ++hop) {
    char names[64];
    std::snprintf(names, sizeof names, "<Linka cislo=\"L%02d\">\n", hop);
    text += names;
    std::snprintf(names, sizeof names, "S%02d", hop - 1);
    text += "  <Stanice odjezd=\"" + Clock(360 + 20 * hop) + "\">" + names + "</Stanice>\n";
    std::snprintf(names, sizeof names, "S%02d", hop);
    text += "  <Stanice prijezd=\"" + Clock(370 + 20 * hop) + "\">" + names + "</Stanice>\n</Linka>\n";
  }
  auto timetable = LoadTimetable(text);
  const std::string elevenRides =
      "L01:S00>S01 L02:S01>S02 L03:S02>S03 L04:S03>S04 L05:S04>S05 L06:S05>S06 L07:S06>S07 L08:S07>S08 "
      "L09:S08>S09 L10:S09>S10 L11:S10>S11";
  struct Case { const char* name; const char* to; int transfers; std::string expected; };
  const Case cases[] = {
      {"transfers 0, one ride", "S01", 0, "L01:S00>S01"},
      {"transfers 0, two rides needed", "S02", 0, "none"},
      {"transfers 1", "S02", 1, "L01:S00>S01 L02:S01>S02"},
      {"negative transfers", "S01", -1, "none"},
      {"eleven rides need transfers 10", "S11", 9, "none"},
      {"transfers 10 allow eleven rides", "S11", 10, elevenRides},
      {"transfers above 10 count as 10", "S11", 11, elevenRides},
      {"twelve rides never", "S12", 10, "none"},
      {"twelve rides never, transfers 11", "S12", 11, "none"},
      {"twelve rides never, transfers 1000", "S12", 1000, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case leaves S00 at minute 0, so the whole chain can be caught on the first day and
    // only the cap on rides decides.
    EXPECT_EQ(c.expected, Search(*timetable, "S00", "", c.to, 0, c.transfers));
  }
}

// X leaves O at 1380 (23:00), so departure 1380 catches it at the very minute. At 1381 it has
// gone, and the next X would bring B only at 2890, so Y arriving at 1451 wins.
TEST(FindConnection, ReckonsDaysPastMidnight) {
  // X and N: 23:00 -> 23:45, change, 23:50 -> 0:10, so B is reached at 1450 from departure 0 and at
  // 2890 from departure 1440. Y goes straight to B, arriving at the minute of the row: with one
  // ride it wins a tie.
  const std::string text = R"(<Linka cislo="X">
  <Stanice odjezd="23:00">O</Stanice>
  <Stanice prijezd="23:45">A</Stanice>
<Linka cislo="N">
  <Stanice odjezd="23:50">A</Stanice>
  <Stanice prijezd="0:10">B</Stanice>
<Linka cislo="Y">
  <Stanice odjezd="23:30">O</Stanice>
  <Stanice prijezd="@">B</Stanice>
)";
  struct Case { const char* name; const char* yArrival; int departure; std::string expected; };
  const Case cases[] = {
      {"start day, Y earlier", "0:09", 0, "Y:O>B"},
      {"start day, tie goes to fewer rides", "0:10", 0, "Y:O>B"},
      {"start day, Y later", "0:11", 0, "X:O>A N:A>B"},
      {"next day, Y earlier", "0:09", 1440, "Y:O>B"},
      {"next day, tie", "0:10", 1440, "Y:O>B"},
      {"next day, Y later", "0:11", 1440, "X:O>A N:A>B"},
      {"departure at the very minute of X", "0:11", 1380, "X:O>A N:A>B"},
      {"X just missed: Y the same day", "0:11", 1381, "Y:O>B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The timetable is reloaded for each case because Fill writes that case's arrival of Y into
    // the text.
    auto timetable = LoadTimetable(Fill(text, c.yArrival));
    EXPECT_EQ(c.expected, Search(*timetable, "O", "", "B", c.departure, 5));
  }
}

TEST(FindConnection, CatchesADepartureAtTheArrivalMinute) {
  const std::string text = R"(<Linka cislo="1">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="8:30">B</Stanice>
<Linka cislo="2">
  <Stanice odjezd="@">B</Stanice>
  <Stanice prijezd="9:00">C</Stanice>
<Linka cislo="3">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="10:00">C</Stanice>
)";
  struct Case { const char* name; const char* change; int transfers; std::string expected; };
  const Case cases[] = {
      {"same minute is caught", "8:30", 1, "1:A>B 2:B>C"},
      {"a minute earlier is tomorrow", "8:29", 1, "3:A>C"},
      {"no transfer allowed", "8:30", 0, "3:A>C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timetable = LoadTimetable(Fill(text, c.change));
    EXPECT_EQ(c.expected, Search(*timetable, "A", "", "C", 480, c.transfers));
  }
}

TEST(FindConnection, OriginViaAndDestination) {
  // Line 1 leaves A, comes back to A and goes on to B; line 2 leaves A later over D.
  auto timetable = LoadTimetable(R"(<Linka cislo="1">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="8:10" odjezd="8:10">C</Stanice>
  <Stanice prijezd="8:20" odjezd="8:20">A</Stanice>
  <Stanice prijezd="8:30">B</Stanice>
<Linka cislo="2">
  <Stanice odjezd="9:00">A</Stanice>
  <Stanice prijezd="9:10" odjezd="9:10">D</Stanice>
  <Stanice prijezd="9:20">B</Stanice>
<Linka cislo="3">
  <Stanice odjezd="7:00">E</Stanice>
  <Stanice prijezd="7:10">F</Stanice>
<Linka cislo="4">
  <Stanice odjezd="7:00">G</Stanice>
  <Stanice prijezd="7:10">H</Stanice>
)");
  struct Case { const char* name; const char* from; const char* via; const char* to; int departure; int transfers;
                std::string expected; };
  const Case cases[] = {
      {"plain", "A", "", "B", 0, 3, "1:A>B"},
      {"via a middle stop", "A", "C", "B", 0, 3, "1:A>B"},
      {"via a later line only", "A", "D", "B", 0, 3, "2:A>B"},
      {"via unreachable", "A", "E", "B", 0, 3, "none"},
      {"via the destination counts at arrival", "A", "B", "B", 0, 0, "1:A>B"},
      {"via the origin, passed again on the ride", "A", "A", "B", 0, 0, "1:A>B"},
      {"via the origin, start does not count", "A", "A", "D", 0, 3, "1:A>A 2:A>D"},
      {"via the origin, no second ride allowed", "A", "A", "D", 0, 0, "none"},
      {"via the origin, never passed again", "G", "G", "H", 0, 3, "none"},
      {"origin is destination: the loop", "A", "", "A", 0, 3, "1:A>A"},
      {"origin is destination, no way back", "G", "", "G", 0, 3, "none"},
      {"boards at the second passage", "A", "", "B", 495, 3, "1:A>B"},
      {"second passage missed", "A", "", "B", 501, 3, "2:A>B"},
      {"second passage does not reach C", "A", "", "C", 495, 3, "1:A>C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Search(*timetable, c.from, c.via, c.to, c.departure, c.transfers));
  }
}

// Line D gives Z at 20:00 in round 1. With the third line ending at E, rounds 2 and 3 bring
// nothing better and the search stops, so the four-ride 9:10 arrival is never seen. With transfers
// 2, round 4 exceeds the cap anyway.
TEST(FindConnection, StopsTwoRoundsAfterTheLastImprovement) {
  // D reaches Z in one ride at 20:00; the chain 1-2-3 reaches Z in three rides (round 3, before
  // the search stops) or 1-2-3-4 in four (round 4, after it stops).
  const std::string text = R"(<Linka cislo="D">
  <Stanice odjezd="10:00">A</Stanice>
  <Stanice prijezd="20:00">Z</Stanice>
<Linka cislo="1">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="8:10">B</Stanice>
<Linka cislo="2">
  <Stanice odjezd="8:20">B</Stanice>
  <Stanice prijezd="8:30">C</Stanice>
<Linka cislo="3">
  <Stanice odjezd="8:40">C</Stanice>
  <Stanice prijezd="8:50">@</Stanice>
<Linka cislo="4">
  <Stanice odjezd="9:00">E</Stanice>
  <Stanice prijezd="9:10">Z</Stanice>
)";
  struct Case { const char* name; const char* thirdEnd; int transfers; std::string expected; };
  const Case cases[] = {
      {"found in round 3", "Z", 5, "1:A>B 2:B>C 3:C>Z"},
      {"round 4 is never run", "E", 5, "D:A>Z"},
      {"round 4 not allowed either", "E", 2, "D:A>Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timetable = LoadTimetable(Fill(text, c.thirdEnd));
    EXPECT_EQ(c.expected, Search(*timetable, "A", "", "Z", 0, c.transfers));
  }
  // Without the direct line, rounds go on while nothing reaches Z.
  std::string chainOnly = Fill(text, "E");
  chainOnly.erase(0, chainOnly.find("<Linka cislo=\"1\">"));
  auto timetable = LoadTimetable(chainOnly);
  EXPECT_EQ("1:A>B 2:B>C 3:C>E 4:E>Z", Search(*timetable, "A", "", "Z", 0, 5));
}

// The 1-2 pair and the 3-4-5 chain both leave A at 8:00 for Z. P and Q both reach Y at 8:00 in one
// ride, so only the order in which departures are tried can choose between them.
TEST(FindConnection, TiesKeepFewerRidesAndTheFirstRideTried) {
  const std::string text = R"(<Linka cislo="1">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="8:10">B</Stanice>
<Linka cislo="2">
  <Stanice odjezd="8:20">B</Stanice>
  <Stanice prijezd="9:00">Z</Stanice>
<Linka cislo="3">
  <Stanice odjezd="8:00">A</Stanice>
  <Stanice prijezd="8:05">C</Stanice>
<Linka cislo="4">
  <Stanice odjezd="8:10">C</Stanice>
  <Stanice prijezd="8:15">D</Stanice>
<Linka cislo="5">
  <Stanice odjezd="8:20">D</Stanice>
  <Stanice prijezd="@">Z</Stanice>
<Linka cislo="P">
  <Stanice odjezd="7:00">A</Stanice>
  <Stanice prijezd="8:00">Y</Stanice>
<Linka cislo="Q">
  <Stanice odjezd="7:30">A</Stanice>
  <Stanice prijezd="8:00">Y</Stanice>
)";
  struct Case { const char* name; const char* lastArrival; const char* to; std::string expected; };
  const Case cases[] = {
      {"equal arrival: fewer rides", "9:00", "Z", "1:A>B 2:B>Z"},
      {"a minute earlier: more rides", "8:59", "Z", "3:A>C 4:C>D 5:D>Z"},
      // Departures are tried latest first, and the first label with the smallest arrival stays.
      {"equal arrival in one round: the later departure was tried first", "9:00", "Y", "Q:A>Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timetable = LoadTimetable(Fill(text, c.lastArrival));
    EXPECT_EQ(c.expected, Search(*timetable, "A", "", c.to, 0, 4));
  }
}

// From B at minute 0, W's 24:10 departure is minute 10, and its C arrival at minute 20 beats V's
// 0:21 but loses to 0:19. From M, V's 23:10 arrival comes the same day, while U's 23:00 after its
// 23:30 stop comes a day later.
TEST(FindConnection, StopsWithoutSomeTimes) {
  // W leaves B at 24:10 (minute 10 of the day) and is boarded there: it reaches C at minute 20 of
  // the same day. U has a stop with an arrival only, at 23:30, after which 23:00 is the next day.
  // T passes X, which has no times. V competes, arriving at the minute of the row.
  const std::string text = R"(<Linka cislo="W">
  <Stanice odjezd="23:50">A</Stanice>
  <Stanice prijezd="24:05" odjezd="24:10">B</Stanice>
  <Stanice prijezd="24:20">C</Stanice>
<Linka cislo="V">
  <Stanice odjezd="0:05">B</Stanice>
  <Stanice odjezd="0:06">M</Stanice>
  <Stanice prijezd="@">C</Stanice>
<Linka cislo="U">
  <Stanice odjezd="1:00">M</Stanice>
  <Stanice prijezd="23:30">N</Stanice>
  <Stanice prijezd="23:00">C</Stanice>
<Linka cislo="T">
  <Stanice odjezd="8:00">E</Stanice>
  <Stanice >X</Stanice>
  <Stanice prijezd="8:30">F</Stanice>
)";
  struct Case { const char* name; const char* vArrival; const char* from; const char* via; const char* to;
                std::string expected; };
  const Case cases[] = {
      {"boarded at 24:10, beats 0:21", "0:21", "B", "", "C", "W:B>C"},
      {"boarded at 24:10, loses to 0:19", "0:19", "B", "", "C", "V:B>C"},
      {"arrival-only stop moves the reference: 23:00 is the next day", "23:10", "M", "", "C", "V:M>C"},
      {"arrival-only stop, plain case", "23:10", "M", "", "N", "U:M>N"},
      {"a stop without times is not reached", "0:21", "E", "", "X", "none"},
      {"but passed on the way", "0:21", "E", "", "F", "T:E>F"},
      {"and it is the via station", "0:21", "E", "X", "F", "T:E>F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto timetable = LoadTimetable(Fill(text, c.vArrival));
    EXPECT_EQ(c.expected, Search(*timetable, c.from, c.via, c.to, 0, 3));
  }
}

}  // namespace
