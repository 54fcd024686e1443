// search/ride_passages.h
//
// The passages a ride uses on a line that calls at a station more than once. A search knows one
// stop where its ride is boarded; the ride listed is the shortest that makes the same journey:
//   - it is left at the first stop after that one at the alighting station where it can be left;
//     when it has to take the traveller past the via station, the first such stop from the via
//     station's first passage on;
//   - it is boarded at the last stop at the boarding station where it can be boarded, from the
//     search's one up to before the stop where it is left; when it has to pass the via station,
//     before the via station's last passage on the way.
// Times along a ride never go back, so every later passage of the boarding station leaves no
// earlier than the search's one: the traveller who was there for that one is there for these.
#pragma once

#include <cstdint>
#include <vector>

#include "timetable/timetable.h"

struct RidePassages {
  int32_t board;   // positions in the line's stops
  int32_t alight;
};

// Where a ride can be left: a stop with any time (timetable files: the search labels it), or only
// one with an arrival (dated timetables).
enum class LeaveAt { kAnyTime, kArrival };

// `boarded`: a stop of `stops` where the search boarded the ride, which takes it to
// `alightStation`. `mustPass`: the via station when the ride has to pass it, else -1.
RidePassages SettleRide(const std::vector<Stop>& stops, int32_t boarded, int32_t alightStation, int32_t mustPass,
                        LeaveAt leaveAt);
