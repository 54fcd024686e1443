// gtfs/stop_times.cpp
#include "gtfs/stop_times.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "gtfs/feed_error.h"
#include "gtfs/feed_fields.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

constexpr int kNoPickupOrDropOff = 1;  // pickup_type / drop_off_type: "not available"

}  // namespace

// Wraps the overload below with a fresh vector, so the reserve there allocates new memory.
std::vector<StopTimeRow> ReadStopTimes(CCsvReader& reader, const Trips& trips, const Stops& stops,
                                       std::vector<TripRows>& tripRows) {
  std::vector<StopTimeRow> rows;
  ReadStopTimes(reader, trips, stops, tripRows, rows);
  return rows;
}

void ReadStopTimes(CCsvReader& reader, const Trips& trips, const Stops& stops, std::vector<TripRows>& tripRows,
                   std::vector<StopTimeRow>& rows) {
  const int tripColumn = reader.RequireColumn("trip_id");
  const int stopColumn = reader.RequireColumn("stop_id");
  const int sequenceColumn = reader.RequireColumn("stop_sequence");
  const int arrivalColumn = reader.RequireColumn("arrival_time");
  const int departureColumn = reader.RequireColumn("departure_time");
  const int pickupColumn = reader.Column("pickup_type");
  const int dropOffColumn = reader.Column("drop_off_type");
  const int distanceColumn = reader.Column("shape_dist_traveled");

  rows.clear();
  // One row per line, mostly: reserved at once, a large feed's rows are never moved to grow.
  rows.reserve(static_cast<size_t>(std::count(reader.Content().begin(), reader.Content().end(), '\n')));
  // Every trip starts with an empty range, so trips with no kept rows keep count 0 and an empty
  // range in the sort loop below.
  tripRows.assign(trips.records.size(), TripRows());
  bool grouped = true;  // so far every trip's rows follow each other
  // Rows of one trip mostly follow each other: the last trip looked up is tried first.
  std::string lastTripId;
  int32_t lastTrip = -1;
  int32_t lastKeptTrip = -1;
  while (reader.Next()) {
    const std::string_view tripId = reader.RequireField(tripColumn);
    if (lastTrip < 0 || tripId != lastTripId) {
      lastTrip = FindId(trips.index, tripId);
      if (lastTrip < 0) reader.Fail(tripColumn, Say(gtfs_texts::kUnknownTrip, {tripId}));
      lastTripId = tripId;
    }
    const int32_t stop = RequireKnownId(reader, stopColumn, stops.index, gtfs_texts::kUnknownStop);
    const int32_t sequence = RequireCount(reader, sequenceColumn);
    const int32_t arrival = OptionalTime(reader, arrivalColumn);
    const int32_t departure = OptionalTime(reader, departureColumn);
    const int32_t pickup = OptionalCount(reader, pickupColumn, 0);
    const int32_t dropOff = OptionalCount(reader, dropOffColumn, 0);
    // NaN stands for no distance, so FillTimes falls back to interpolating by row count for such
    // rows.
    double distance = std::nan("");
    const std::string_view distanceText = TrimBlanks(reader.Field(distanceColumn));
    if (!distanceText.empty()) {
      const auto [end, error] =
          std::from_chars(distanceText.data(), distanceText.data() + distanceText.size(), distance);
      // A field with text after the number fails too: "12.5km" parses 12.5 but stops before "km".
      if (error != std::errc() || end != distanceText.data() + distanceText.size()) {
        reader.Fail(distanceColumn, Say(gtfs_texts::kBadNumber, {distanceText}));
      }
    }
    // Every field is checked before this skip, so rows of inactive trips must be valid as well.
    if (!trips.records[lastTrip].active) continue;
    TripRows& range = tripRows[lastTrip];
    // A new run of rows for a trip that already has rows means its rows are split, e.g. trips A,
    // B, A: the second A sees count 1 and clears `grouped`. Its begin is then wrong, but the
    // counting sort below sets every begin again.
    if (lastTrip != lastKeptTrip) {
      if (range.count != 0) grouped = false;
      range.begin = rows.size();
      lastKeptTrip = lastTrip;
    }
    rows.push_back({lastTrip, sequence, stop, arrival, departure, static_cast<int32_t>(reader.Line()), distance,
                    pickup == kNoPickupOrDropOff, dropOff == kNoPickupOrDropOff});
    ++range.count;
  }

  // Begins are prefix sums of the counts in trip order: counts 2, 0, 3 give begins 0, 2, 2. Each
  // row then goes to next[trip]++, so rows of one trip keep their file order.
  if (!grouped) {
    // Group by trip (counting sort, stable).
    size_t begin = 0;
    for (TripRows& range : tripRows) {
      range.begin = begin;
      begin += range.count;
    }
    std::vector<StopTimeRow> byTrip(rows.size());
    std::vector<size_t> next(tripRows.size());
    for (size_t trip = 0; trip < tripRows.size(); ++trip) next[trip] = tripRows[trip].begin;
    for (const StopTimeRow& row : rows) byTrip[next[row.trip]++] = row;
    rows = std::move(byTrip);
  }
  // Then order each trip's rows by stop_sequence.
  const auto bySequence = [](const StopTimeRow& a, const StopTimeRow& b) { return a.sequence < b.sequence; };
  for (size_t trip = 0; trip < trips.records.size(); ++trip) {
    const auto begin = rows.begin() + static_cast<ptrdiff_t>(tripRows[trip].begin);
    const auto end = begin + static_cast<ptrdiff_t>(tripRows[trip].count);
    // The stable sort keeps rows with equal stop_sequence in file order, so duplicates end up next
    // to each other for the check below.
    if (!std::is_sorted(begin, end, bySequence)) std::stable_sort(begin, end, bySequence);
    const auto twin = std::adjacent_find(
        begin, end, [](const StopTimeRow& a, const StopTimeRow& b) { return a.sequence == b.sequence; });
    if (twin != end) {
      // The pair is reported at whichever of the two rows comes later in the file.
      const StopTimeRow& later = twin[0].line > twin[1].line ? twin[0] : twin[1];
      throw CFeedError(reader.Where(later.line, sequenceColumn) + ": " +
                       Say(gtfs_texts::kDuplicateSequence,
                           {std::to_string(later.sequence), trips.records[trip].id}));
    }
  }
}

// Gives every row of one trip both times: a row with one time gets it for the other too, rows
// without any are interpolated between their timed neighbours (by shape_dist_traveled where
// the three rows have it, else by their count). The first and last rows must have a time.
void FillTimes(StopTimeRow* rows, size_t count, const CCsvReader& reader) {
  // Used only to point errors at the arrival column.
  const int arrivalColumn = reader.Column("arrival_time");
  for (size_t i = 0; i < count; ++i) {
    StopTimeRow& row = rows[i];
    if (row.arrival == kNoTime) row.arrival = row.departure;
    if (row.departure == kNoTime) row.departure = row.arrival;
  }
  // After the copying above, a row still without arrival has neither time. Interpolation needs a
  // timed row on each side of any gap, so both ends must be timed.
  for (const size_t end : {size_t{0}, count - 1}) {
    if (rows[end].arrival == kNoTime) {
      throw CFeedError(reader.Where(rows[end].line, arrivalColumn) + ": " + Say(gtfs_texts::kNoTimeAtEnd));
    }
  }
  // The index of the last timed row; rows[0] is timed, as checked above.
  size_t previous = 0;
  for (size_t i = 1; i < count; ++i) {
    if (rows[i].arrival == kNoTime) continue;
    if (i > previous + 1) {
      const StopTimeRow& from = rows[previous];
      const StopTimeRow& to = rows[i];
      const double span = to.distance - from.distance;
      const bool byDistance = span > 0;  // false as well when either is NaN
      for (size_t between = previous + 1; between < i; ++between) {
        // The default share is by row count: timed rows 2 at 36000 and 5 at 36360 give row 3 a
        // share of 1/3, so 36120. A row with a distance between its neighbours' distances uses
        // distance instead: 2.5 between 0 and 10 gives 0.25.
        double share = static_cast<double>(between - previous) / static_cast<double>(i - previous);
        const double distance = rows[between].distance;
        if (byDistance && distance >= from.distance && distance <= to.distance) {
          share = (distance - from.distance) / span;
        }
        // The time runs from the earlier row's departure to the later row's arrival and is rounded
        // down to a whole second.
        const auto time = static_cast<int32_t>(
            std::floor(from.departure + share * static_cast<double>(to.arrival - from.departure)));
        rows[between].arrival = rows[between].departure = time;
      }
    }
    previous = i;
  }
}

}  // namespace gtfs
