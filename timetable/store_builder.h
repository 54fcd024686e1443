// timetable/store_builder.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timetable/time_zone.h"
#include "timetable/timetable.h"

// The one way records become a store. Each loader (the file format's, GTFS) turns its source into
// stations, lines and services and hands them to a builder; Finish() makes what is derived from
// them and gives the store, which knows nothing of where its records came from.
//
// An every-day timetable (the file format) has named lines, each name once: AddStations, AddLines,
// then the lines' stops and notes through Line(). A dated timetable (see calendar.h) has runs on
// days of services: AddStations, SetDays, zones and services, AddRun for each run, and its walks,
// change times and feeds. Stops name stations by the indexes AddStations gives.
//
// One thread fills a builder, except where said. Finish() may throw std::bad_alloc; the builder is
// then of no further use.
class CStoreBuilder {
 public:
  // The stations, each name once, in any order. Returns each one's station index: its position
  // among the names sorted in strcmp order. Call once, before the lines or runs.
  std::vector<int32_t> AddStations(std::vector<std::string> names);
  // The index of the station named `name`, or -1 (once the stations are added).
  int32_t FindStation(std::string_view name) const { return m_store.FindStation(name); }

  // The lines of an every-day timetable, each name once, in any order. Returns each one's line
  // index, as AddStations does. Call once; AddStations and AddLines may run at once on two threads.
  std::vector<int32_t> AddLines(std::vector<std::string> names);
  // The record of an every-day line, for its stops and notes in the order of the source. Different
  // lines may be filled on different threads at once.
  LineRecord& Line(size_t lineIndex) { return m_store.m_lines[lineIndex]; }

  // Makes the timetable dated, running on the days from `firstDay` (days since 1970-01-01) for
  // `dayCount` (at least 1) days. Call before AddService.
  void SetDays(int32_t firstDay, int32_t dayCount);
  // A time zone the runs' times are reckoned in. The first is the one a query's date and time are
  // read in. Returns its index.
  int32_t AddZone(const CTimeZone& zone);
  // A set of service days (days since 1970-01-01, any order; those outside the timetable's days
  // are dropped) in `zone`. Returns its service index: the same days in the same zone have one.
  int32_t AddService(int32_t zone, const std::vector<int32_t>& days);
  // Room for `count` runs in all, so that adding them copies none.
  void ReserveRuns(size_t count);
  // One run of a vehicle on the days of `service`, its times from the day's reference. Runs keep
  // the order they are added in; their names need be neither unique nor sorted.
  // `trip`: into the trips AddTrips gave, -1 for none known; `platforms`, one per stop of the run,
  // the platform of its station where it calls (its order among those AddPlatform gave the
  // station), or none known.
  void AddRun(std::string name, LineRecord run, int32_t service, int32_t trip = -1,
              const std::vector<uint8_t>& platforms = {});
  // A platform of `station`, the next of its station; the stations' platforms are given in
  // station order (once the stations are added).
  void AddPlatform(int32_t station, std::string_view id, std::string_view platformCode, double latitude,
                   double longitude);
  // What the answers to programs tell of runs: agencies, routes (their agency an index AddAgency
  // gave) and a feed's trips (their routes ones AddRoute gave, their texts in `texts`, which the
  // store takes as it is). AddAgency and AddRoute return the new index, AddTrips the first trip's.
  int32_t AddAgency(std::string name);
  int32_t AddRoute(RouteRecord route);
  int32_t AddTrips(const std::vector<TripRecord>& trips, CTextTable texts);
  // Room for `count` trips in all, so that adding them copies none.
  void ReserveTrips(size_t count) { m_store.m_trips.reserve(count); }
  // Where `station` is (once the stations are added).
  void SetPlace(int32_t station, StationPlace place);
  // A walk between two different stations of a dated timetable; a pair given twice walks in the
  // fewer minutes.
  void AddWalk(int32_t from, int32_t to, int32_t minutes);
  // The minutes a change of vehicle takes at a station of a dated timetable (the most given).
  void AddChangeTime(int32_t station, int32_t minutes);
  // A stop id of a dated timetable, in the form of CTimetable::m_stopIdIndex, naming `station`;
  // `own` when it is the station's own id. Each key once.
  void AddStopId(std::string key, int32_t station, bool own);
  // A feed the dated timetable was read from, for the operator's log.
  void AddFeed(FeedSummary feed) { m_store.m_feeds.push_back(std::move(feed)); }

  // The finished store: an every-day timetable's departures per station (sorted by minute, equal
  // minutes in line and stop order) and route patterns; a dated timetable's days per zone, walks
  // and dated route patterns. Large timetables are done partly on a helper thread, ended before it
  // returns. Call once, last.
  CTimetable Finish();

 private:
  CTimetable m_store;
  std::map<std::pair<int32_t, std::vector<uint64_t>>, int32_t> m_serviceOf;  // (zone, days) -> service
  std::vector<std::pair<uint64_t, int32_t>> m_walks;  // (from << 32 | to, minutes)
};
