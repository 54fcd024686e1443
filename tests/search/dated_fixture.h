// tests/search/dated_fixture.h
//
// Dated timetables made by hand, record by record, handed to the store builder as a loader hands
// them: for tests of the search and the list that need no feed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search/leg.h"
#include "timetable/store_builder.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

struct DatedStop {
  std::string station;
  int arrival;    // minutes after the service day's reference; -1: cannot be left here
  int departure;  // -1: cannot be boarded here
};

struct DatedLine {
  std::string name;
  int service;  // index into CDatedBuilder::services
  std::vector<DatedStop> stops;
  std::vector<std::string> notes;
};

struct DatedWalk {
  std::string from;
  std::string to;
  int minutes;
};

class CDatedBuilder {
 public:
  std::vector<std::string> zones{"America/New_York"};  // zone 0 is the query zone
  int firstDay = DaysFromCivil(2026, 10, 12);          // a Monday
  int dayCount = 14;
  // Per service: its zone and the days it runs, counted from firstDay.
  struct Service {
    int zone;
    std::vector<int> days;
  };
  std::vector<Service> services;
  std::vector<DatedLine> lines;
  std::vector<DatedWalk> walks;
  std::map<std::string, int> changeMinutes;
  std::vector<std::string> extraStations;  // stations no line calls at

  std::unique_ptr<CTimetable> Build() const {
    CStoreBuilder builder;
    std::vector<std::string> names = extraStations;
    for (const DatedLine& line : lines) {
      for (const DatedStop& stop : line.stops) names.push_back(stop.station);
    }
    for (const DatedWalk& walk : walks) {
      names.push_back(walk.from);
      names.push_back(walk.to);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    builder.AddStations(std::move(names));
    builder.SetDays(firstDay, dayCount);
    for (const std::string& name : zones) {
      CTimeZone zone;
      EXPECT_TRUE(zone.Load(name)) << name;
      builder.AddZone(zone);
    }
    std::vector<int32_t> serviceIndex;
    for (const Service& service : services) {
      std::vector<int32_t> days;
      for (const int day : service.days) days.push_back(firstDay + day);
      serviceIndex.push_back(builder.AddService(service.zone, days));
    }
    for (const DatedLine& line : lines) {
      LineRecord record;
      for (const DatedStop& stop : line.stops) {
        record.stops.push_back({builder.FindStation(stop.station), static_cast<int16_t>(stop.arrival),
                                static_cast<int16_t>(stop.departure)});
      }
      record.notes = line.notes;
      builder.AddRun(line.name, std::move(record), serviceIndex[static_cast<size_t>(line.service)]);
    }
    for (const DatedWalk& walk : walks) builder.AddWalk(builder.FindStation(walk.from), builder.FindStation(walk.to), walk.minutes);
    for (const auto& [name, minutes] : changeMinutes) builder.AddChangeTime(builder.FindStation(name), minutes);
    return std::make_unique<CTimetable>(builder.Finish());
  }
};

// "line@YYYY-MM-DD:board>alight" per ride and "walk N:from>to" per walk, or "none". `withStops`
// adds the positions of a ride's passages in its line's stops: "line@...:board(2)>alight(5)".
inline std::string DescribeDatedLegs(const CTimetable& timetable, const Leg* legs, int legCount,
                                     bool withStops = false) {
  if (legCount < 0) return "none";
  std::string text;
  for (int k = 0; k < legCount; ++k) {
    if (k > 0) text += ' ';
    const Leg& leg = legs[k];
    if (leg.line == kWalkLine) {
      text += "walk " + std::to_string(leg.minutes) + ":";
    } else {
      text += timetable.m_lineNames[static_cast<size_t>(leg.line)] + "@" + FormatDay(leg.day) + ":";
    }
    const bool stops = withStops && leg.line != kWalkLine;
    text += timetable.m_stationNames[static_cast<size_t>(leg.boardStation)];
    if (stops) text.append("(").append(std::to_string(leg.boardStop)).append(")");
    text += ">" + timetable.m_stationNames[static_cast<size_t>(leg.alightStation)];
    if (stops) text.append("(").append(std::to_string(leg.alightStop)).append(")");
  }
  return text;
}
