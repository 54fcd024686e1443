// tests/search/dated_fixture.h
//
// Dated timetables made by hand, record by record, the way a loader fills the store: for tests of
// the search and the list that need no feed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search/leg.h"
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
    auto timetable = std::make_unique<CTimetable>();
    CTimetable& t = *timetable;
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
    t.m_stationNames = names;
    for (size_t s = 0; s < names.size(); ++s) t.m_stationIndex.emplace(names[s], static_cast<int32_t>(s));
    t.m_stations.resize(names.size());
    CCalendar& calendar = t.m_calendar;
    calendar.firstDay = firstDay;
    calendar.dayCount = dayCount;
    for (const std::string& name : zones) {
      ZoneDays zone;
      EXPECT_TRUE(zone.zone.Load(name)) << name;
      for (int d = 0; d < dayCount; ++d) {
        zone.reference.push_back(static_cast<int32_t>(zone.zone.UtcMinute(firstDay + d, 12 * 60) - 12 * 60));
      }
      calendar.zones.push_back(std::move(zone));
    }
    for (const Service& service : services) {
      ServiceDays days;
      days.zone = service.zone;
      days.days.assign(static_cast<size_t>((dayCount + 63) / 64), 0);
      for (const int day : service.days) days.days[static_cast<size_t>(day / 64)] |= uint64_t{1} << (day % 64);
      calendar.services.push_back(days);
    }
    for (const DatedLine& line : lines) {
      LineRecord record;
      for (const DatedStop& stop : line.stops) {
        const int32_t station = t.FindStation(stop.station);
        record.stops.push_back({station, static_cast<int16_t>(stop.arrival), static_cast<int16_t>(stop.departure)});
      }
      record.notes = line.notes;
      t.m_lines.push_back(std::move(record));
      t.m_lineNames.push_back(line.name);
      calendar.lineService.push_back(line.service);
    }
    std::vector<std::vector<Walk>> from(names.size());
    for (const DatedWalk& walk : walks) {
      from[static_cast<size_t>(t.FindStation(walk.from))].push_back({t.FindStation(walk.to), walk.minutes});
    }
    t.m_transfers.walkStart.push_back(0);
    for (std::vector<Walk>& list : from) {
      std::sort(list.begin(), list.end(), [](const Walk& a, const Walk& b) { return a.to < b.to; });
      t.m_transfers.walks.insert(t.m_transfers.walks.end(), list.begin(), list.end());
      t.m_transfers.walkStart.push_back(static_cast<uint32_t>(t.m_transfers.walks.size()));
    }
    t.m_transfers.changeMinutes.assign(names.size(), 0);
    for (const auto& [name, minutes] : changeMinutes) {
      t.m_transfers.changeMinutes[static_cast<size_t>(t.FindStation(name))] = minutes;
    }
    t.FinishLoad();
    return timetable;
  }
};

// "line@YYYY-MM-DD:board>alight" per ride and "walk N:from>to" per walk, or "none".
inline std::string DescribeDatedLegs(const CTimetable& timetable, const Leg* legs, int legCount) {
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
    text += timetable.m_stationNames[static_cast<size_t>(leg.boardStation)] + ">" +
            timetable.m_stationNames[static_cast<size_t>(leg.alightStation)];
  }
  return text;
}
