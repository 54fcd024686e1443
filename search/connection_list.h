// search/connection_list.h
#pragma once

#include <cstdint>
#include <vector>

#include "search/query.h"

class CTimetable;

// ListedStop's UTC minute of a time it does not give.
constexpr int64_t kNoUtcMinute = INT64_MIN;

// A list of connections as an answer shows it, before it is written in any form (XML, HTML).
//
// One stop of a listed ride or walk: the station and its times, -1 where the answer gives none.
// In a timetable file the times are the stop's own minute counts as the file writes them (24:10
// is 1450, and a time smaller than the one before it is on the next day). In a dated timetable
// they are local times counted from midnight of the connection's date (24:10 is ten past midnight
// of the next day).
struct ListedStop {
  int32_t station;
  int32_t arrival;
  int32_t departure;
  // A dated timetable's: the same times as UTC minutes (since 1970-01-01 00:00 UTC), which keep
  // apart the two passes of the hour that the clocks repeat; kNoUtcMinute where the time is -1,
  // and always in a timetable file.
  int64_t arrivalUtc = kNoUtcMinute;
  int64_t departureUtc = kNoUtcMinute;
};

// A ride: `line`, its stops from the boarding station to the alighting one; its notes are the
// line's (m_lines[line].notes). A walk (line kWalkLine, dated timetables only): its minutes, and
// its two stations, the first with a departure only, the second with an arrival only.
struct ListedPart {
  int32_t line;
  int32_t minutes = 0;
  int32_t boardStop = -1;  // a ride: the position in its line's stops of its first listed stop
  std::vector<ListedStop> stops;
};

struct ListedConnection {
  int32_t date = 0;  // a dated timetable's local date of the first departure (days since 1970-01-01)
  std::vector<ListedPart> parts;
};

// Up to `connections` connections for `query`, each searched from one minute after the previous
// one's first ride left the origin (in a timetable of the file format wrapping past 23:59 to 0:00
// of the same day; in a dated one on into the following days). The list ends early when a search
// finds nothing or a connection would begin with a ride that began an earlier one; a dated
// timetable's list holds at most kMaxDatedConnections.
//
// Station indexes must be valid, the minute 0 to 1440, transfers and `connections` 0 or more.
// Reads `timetable` only; safe on any number of threads.
std::vector<ListedConnection> ListConnections(const CTimetable& timetable, const ConnectionQuery& query,
                                              int connections);

// The same list, each connection found by a search of its own from its start (the searches of a
// dated timetable's list in ListConnections share what the earlier ones found): the plain way,
// kept to judge that.
std::vector<ListedConnection> ListConnectionsOneByOne(const CTimetable& timetable, const ConnectionQuery& query,
                                                      int connections);

// The most connections a list of a dated timetable holds.
constexpr int kMaxDatedConnections = 1441;
