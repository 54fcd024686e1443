// timetable/transfers.h
#pragma once

#include <cstdint>
#include <vector>

struct Walk {
  int32_t to;       // station
  int32_t minutes;  // from arriving at the one station to leaving the other
};

// How a rider of a dated timetable gets from one run to another: on foot to another station, or
// by changing vehicles within a station. A timetable file has neither (all three are empty): its
// changes take no time and it has no walks. Filled before any reader exists; only read afterwards.
struct Transfers {
  // Per station s: the walks from it, walks[walkStart[s] .. walkStart[s + 1]), ascending by the
  // station they lead to, each pair once.
  std::vector<uint32_t> walkStart;
  std::vector<Walk> walks;
  // Per station: the minutes a change of vehicle takes there (0 when the feed says nothing).
  std::vector<int32_t> changeMinutes;
};
