// gtfs/stop_times.h
//
// stop_times.txt: every row checked, the rows of running trips kept and given times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gtfs/csv_reader.h"
#include "gtfs/routes_trips.h"
#include "gtfs/stations.h"

namespace gtfs {

struct StopTimeRow {
  int32_t trip;
  int32_t sequence;
  int32_t stop;
  int32_t arrival;    // seconds, kNoTime when empty
  int32_t departure;  // seconds, kNoTime when empty
  int32_t line;       // of the file, for errors (a feed of 2^31 lines is beyond any memory)
  double distance;    // shape_dist_traveled, NaN when empty
  bool noPickup;      // pickup_type 1: no boarding here
  bool noDropOff;     // drop_off_type 1: no alighting here

  bool Passing() const { return noPickup && noDropOff; }  // the vehicle does not stop for riders
};

// Where one trip's rows are among the rows read.
struct TripRows {
  size_t begin = 0;
  size_t count = 0;
};

// Every row is checked; the rows of active trips are kept, each trip's rows together and ordered
// by stop_sequence. `tripRows` gets, per trip, where its rows are. Rows that the file already
// groups by trip stay where they are; otherwise they are grouped in trip order.
std::vector<StopTimeRow> ReadStopTimes(CCsvReader& reader, const Trips& trips, const Stops& stops,
                                       std::vector<TripRows>& tripRows);
// The same into `rows`, whose memory is used again where it is large enough.
void ReadStopTimes(CCsvReader& reader, const Trips& trips, const Stops& stops, std::vector<TripRows>& tripRows,
                   std::vector<StopTimeRow>& rows);

// Gives every row of one trip both times: a row with one time gets it for the other too, rows
// without any are interpolated between their timed neighbours (by shape_dist_traveled where
// the three rows have it, else by their count). The first and last rows must have a time.
void FillTimes(StopTimeRow* rows, size_t count, const CCsvReader& reader);

}  // namespace gtfs
