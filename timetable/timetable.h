// timetable/timetable.h
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "timetable/calendar.h"
#include "timetable/dated_patterns.h"
#include "timetable/feed_summary.h"
#include "timetable/text_table.h"
#include "timetable/transfers.h"

// The whole timetable in memory. Load() fills the store once, before any reader exists;
// afterwards it is only read, without locks, by any number of threads. Every loader hands its
// records to the one builder (store_builder.h), which makes the store; nothing here depends on
// where a timetable came from, beyond whether it is dated.
//
// A station or a line is identified by its index: the position of its name in the sorted name
// array. Station and line indexes are separate ranges. Names, notes and every other text are
// Windows-1250 bytes exactly as the file gives them; nothing is decoded, trimmed or converted.
//
// A dated timetable (read from GTFS feeds, see calendar.h) has the same records: station names
// sorted and unique as above; but each line is one run of a vehicle on the days of its service,
// and m_lineNames holds the name riders see for it (route and train number), parallel to m_lines,
// neither unique nor sorted, with m_lineIndex left empty. m_calendar says which days it runs. Its
// station records hold no departures: its route patterns hold each once. (A timetable file's
// departures are kept beside its route patterns, for the step-by-step search.)

// One stop of a line. Times are minute counts as written (hours * 60 + minutes), not reduced
// to a minute of day: 24:10 is 1450. -1 means the stop has no such time. The reader accepts
// counts from 0 to 32767 only, so each fits 16 bits.
struct Stop {
  int32_t station;
  int16_t arrival;
  int16_t departure;
};

// One departure from a station: the line and its minute of day (the stop's departure mod 1440).
// `stop` is where a traveller boards it: the position in the line of its first stop at this
// station that leaves at this minute of day (an earlier passage than the stop it was made from
// when the line calls here twice at the same minute of day). A line holds at most 65,536 stops
// (kMaxStopsPerLine), so a stop position fits 16 bits.
struct Departure {
  int32_t line;
  int16_t minute;  // 0 to 1439
  uint16_t stop;
};

inline constexpr size_t kMaxStopsPerLine = 65536;

struct StationRecord {
  std::vector<Departure> departures;  // ascending by minute; sorted once, at load
};

struct LineRecord {
  std::vector<Stop> stops;          // in the order of the file
  std::vector<std::string> notes;  // in the order of the file
};

// Name order is the order of strcmp: bytes compared as unsigned values, no locale, no case
// folding. std::string's operator< is exactly that.
struct CNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept;
};
using CNameIndex = std::unordered_map<std::string, int32_t, CNameHash, std::equal_to<>>;

// What a dated timetable tells of its runs and stations beyond what the search needs, for the
// answers to programs. Texts are Windows-1250, converted from the feed's.
struct RouteRecord {
  std::string id;  // route_id
  std::string shortName;
  std::string longName;
  int32_t agency = -1;     // into m_agencyNames; -1: none
  int32_t type = -1;       // route_type as the feed gives it, extended types too; -1: none readable
  int32_t color = -1;      // route_color as 0xRRGGBB; -1: not given
  int32_t textColor = -1;  // route_text_color likewise
};
// A trip of a feed; a trip that frequencies.txt repeats is the trip of each of its runs.
struct TripRecord {
  int32_t route;       // into m_routes
  int32_t texts;       // its feed's texts, into m_tripTexts
  uint32_t id;         // trip_id, trip_short_name and trip_headsign there
  uint32_t shortName;
  uint32_t headsign;
};
// A stop where runs call that belongs to a station (a platform, or the station's own stop): its
// stop_id as m_stopIdIndex has it and its platform_code, in m_stopTexts, and where it is (NaN: not
// given).
struct PlatformRecord {
  uint32_t id;
  uint32_t platformCode;
  double latitude;
  double longitude;
};
// A run's stop at a station whose platform is not known (or is one past the 255th of its station).
inline constexpr uint8_t kUnknownPlatform = 255;

// Where a station is, as its own stop gives it, in degrees; NaN when it does not.
struct StationPlace {
  double latitude;
  double longitude;
};

struct GtfsOptions;  // timetable/gtfs_loader.h

class CTimetable {
 public:
  // Reads the timetable at `path`. Returns "" when loaded, else a Czech text for the operator
  // (Windows-1250). On failure the store is left empty. Call once, on an empty store. The load
  // uses short-lived threads, all ended before Load returns; the heap's free pages are handed back
  // to the system at the end.
  //
  // A timetable file: the text says that the file could not be opened or read, that memory ran
  // out (also told when a line has more than kMaxStopsPerLine stops), or which 1-based line of it
  // is malformed.
  //
  // GTFS (a dated timetable, see calendar.h): `path` is a feed's .zip, a folder holding a feed's
  // stops.txt, or a folder holding several feed zips, read in name order, each feed's ids apart
  // from the others'. The text of a broken feed begins with the feed's file name, then the
  // feed's file, line and column. `options` say how stations are joined by walks.
  std::string Load(const std::string& path, const GtfsOptions& options);
  std::string Load(const std::string& path);  // with the default GtfsOptions

  // Reads a whole timetable file already in memory (`size` bytes at `data`, NUL bytes allowed).
  // Returns "" when loaded, else the malformed line's text as Load does; the store is then left
  // empty. Gives the same store as Load of a file of these bytes. Call once, on an empty store.
  std::string LoadFromBytes(const char* data, size_t size);

  // Index of the station named exactly `name`, or -1. Never adds an entry.
  int32_t FindStation(std::string_view name) const;
  // Index of the station that the stop id `id` names (see m_stopIdIndex), or -1.
  int32_t FindStationById(std::string_view id) const;

  std::vector<std::string> m_stationNames;  // sorted; position = station index
  CNameIndex m_stationIndex;                // name -> station index
  std::vector<StationRecord> m_stations;    // parallel to m_stationNames
  std::vector<std::string> m_lineNames;     // sorted; position = line index
  CNameIndex m_lineIndex;                   // name -> line index
  std::vector<LineRecord> m_lines;          // parallel to m_lineNames
  CCalendar m_calendar;                     // the days and zones the search takes the timetable in
  Transfers m_transfers;                    // a dated timetable's walks and change times
  std::vector<FeedSummary> m_feeds;         // a dated timetable's feeds as loaded, for the log
  CDatedPatterns m_datedPatterns;           // the lines grouped for the search (either kind)
  // A dated timetable's stop ids, Windows-1250: the stop_id of every stop of a station that runs
  // call at (the station's own, its platforms', its entrances') -> the station index. An id that
  // several feeds use is there only as the feed's name (its file name without ".zip"), ":" and
  // the id ("gtfs-lirr:1"), one key per feed. Empty for a timetable file, which has no ids.
  CNameIndex m_stopIdIndex;
  std::vector<std::string> m_stationIds;  // per station, its own id as m_stopIdIndex has it (dated)
  // A dated timetable's routes and trips, for the answers: per run (m_lines) its trip, -1 for
  // none known. The trips' texts are one table per feed, as the feed was read (texts that many of
  // its trips share, headsigns and short names, once).
  std::vector<std::string> m_agencyNames;
  std::vector<RouteRecord> m_routes;
  std::vector<TripRecord> m_trips;
  std::vector<int32_t> m_runTrip;
  std::vector<CTextTable> m_tripTexts;
  std::vector<StationPlace> m_stationPlaces;  // per station (dated); empty for a timetable file
  // A dated timetable's platforms: those of station s are m_platforms[m_stationPlatforms[s] +
  // k] for k below the next station's start; a run's stop calls at platform k of its station,
  // k = m_runStopPlatforms[m_runStopStart[run] + its position in the run] (kUnknownPlatform:
  // not known). Empty for a timetable file.
  std::vector<PlatformRecord> m_platforms;
  std::vector<uint32_t> m_stationPlatforms;
  CTextTable m_stopTexts;
  std::vector<uint8_t> m_runStopPlatforms;
  std::vector<uint32_t> m_runStopStart;
};
