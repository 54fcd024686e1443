// search/ride_passages.cpp
#include "search/ride_passages.h"

RidePassages SettleRide(const std::vector<Stop>& stops, int32_t boarded, int32_t alightStation, int32_t mustPass,
                        LeaveAt leaveAt) {
  const auto stopCount = static_cast<int32_t>(stops.size());
  int32_t alight = -1;
  int32_t lastVia = -1;  // the via station's last passage after `boarded`, up to `alight`
  for (int32_t stop = boarded + 1; stop < stopCount && alight < 0; ++stop) {
    const Stop& here = stops[static_cast<size_t>(stop)];
    if (here.station == mustPass) lastVia = stop;
    const bool leavable = here.arrival >= 0 || (leaveAt == LeaveAt::kAnyTime && here.departure >= 0);
    if (here.station == alightStation && leavable && (mustPass < 0 || lastVia >= 0)) alight = stop;
  }
  // Not a ride that reaches the alighting station: written to the line's last stop.
  if (alight < 0) return {boarded, stopCount - 1};
  const int32_t boardStation = stops[static_cast<size_t>(boarded)].station;
  int32_t board = mustPass < 0 ? alight : lastVia;
  while (--board > boarded) {
    const Stop& here = stops[static_cast<size_t>(board)];
    if (here.station == boardStation && here.departure >= 0) break;
  }
  return {board, alight};
}
