// tests/search/search_fixture.h
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "search/find_connection.h"
#include "tests/test_files.h"
#include "timetable/timetable.h"

// Loads `text` as a timetable file, the way the server does.
inline std::unique_ptr<CTimetable> LoadTimetable(const std::string& text) {
  CTempDir dir;
  auto timetable = std::make_unique<CTimetable>();
  EXPECT_EQ("", timetable->Load(dir.Write("Kavolsek.xml", text)));
  return timetable;
}

// What the server puts on the wire for a text it sends: the text up to its first NUL, then CR LF.
inline std::string WireBytes(std::string_view text) {
  return std::string(text.substr(0, text.find('\0'))) + "\r\n";
}

// "line:board>alight" per leg, separated by blanks, or "none". `withStops` adds the positions of
// the passages in the line's stops: "line:board(2)>alight(5)".
inline std::string DescribeLegs(const CTimetable& timetable, const Leg* legs, int legCount, bool withStops = false) {
  if (legCount < 0) return "none";
  std::string text;
  for (int k = 0; k < legCount; ++k) {
    if (k > 0) text += ' ';
    text += timetable.m_lineNames[legs[k].line] + ":" + timetable.m_stationNames[legs[k].boardStation];
    if (withStops) text.append("(").append(std::to_string(legs[k].boardStop)).append(")");
    text += ">" + timetable.m_stationNames[legs[k].alightStation];
    if (withStops) text.append("(").append(std::to_string(legs[k].alightStop)).append(")");
  }
  return text;
}

// Searches by station names ("" for no via station) and describes the result.
inline std::string Search(const CTimetable& timetable, const std::string& from, const std::string& via,
                          const std::string& to, int departure, int transfers) {
  Leg legs[kMaxLegs];
  int viaIndex = via.empty() ? -1 : timetable.FindStation(via);
  int legCount = FindConnection({timetable.FindStation(from), timetable.FindStation(to), viaIndex, 0, departure, transfers},
                                timetable, legs);
  return DescribeLegs(timetable, legs, legCount);
}
