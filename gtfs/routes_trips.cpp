// gtfs/routes_trips.cpp
#include "gtfs/routes_trips.h"

#include <optional>

#include "gtfs/csv_reader.h"
#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

// Route types of the GTFS reference: the basic ones and the ranges of the extended ones.
bool IsKnownRouteType(int32_t type) {
  // Basic types are 0 to 7, 11 and 12; extended types run from 100 to 1799 by their hundreds,
  // except the 300s, 500s, 600s and 1600s. For example 715 gives hundreds 7 and is known, 350
  // gives 3 and is not, and 8 to 10 are not.
  if ((type >= 0 && type <= 7) || type == 11 || type == 12) return true;
  const int32_t hundreds = type / 100;
  return type >= 100 && type < 1800 && hundreds != 3 && hundreds != 5 && hundreds != 6 &&
         hundreds != 16;
}

}  // namespace

Routes ReadRoutes(const CFeedFiles& files, ConvertReport& report) {
  Routes routes;
  const std::string content = ReadRequiredFile(files, "routes.txt");
  CCsvReader reader("routes.txt", content);
  const int idColumn = reader.RequireColumn("route_id");
  const int shortColumn = reader.Column("route_short_name");
  const int longColumn = reader.Column("route_long_name");
  const int typeColumn = reader.Column("route_type");
  const int agencyColumn = reader.Column("agency_id");
  const int colorColumn = reader.Column("route_color");
  const int textColorColumn = reader.Column("route_text_color");
  while (reader.Next()) {
    const std::string_view id = reader.RequireField(idColumn);
    // The index maps an id to the position its record is about to take, so index and records stay
    // in step; a repeated id fails the row at its id field.
    if (!routes.index.try_emplace(std::string(id), static_cast<int32_t>(routes.records.size())).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    const std::string_view typeText = TrimBlanks(reader.Field(typeColumn));
    int32_t type = 0;
    // A route_type that does not parse, or that parses to no known type, is counted, not fatal,
    // and the first such text is kept as the warning's example. One that parses keeps its number
    // even when unknown; one that does not becomes -1.
    if (!ParseCount(typeText, type) || !IsKnownRouteType(type)) {
      if (report.unknownRouteTypes++ == 0) report.routeTypeExample = typeText;
      if (!ParseCount(typeText, type)) type = -1;
    }
    routes.records.push_back({std::string(id), std::string(reader.Field(shortColumn)),
                              std::string(reader.Field(longColumn)), std::string(TrimBlanks(reader.Field(agencyColumn))),
                              type, std::string(TrimBlanks(reader.Field(colorColumn))),
                              std::string(TrimBlanks(reader.Field(textColorColumn)))});
  }
  return routes;
}

Trips ReadTrips(const CFeedFiles& files, const Routes& routes, const Calendar& calendar) {
  Trips trips;
  const std::string content = ReadRequiredFile(files, "trips.txt");
  CCsvReader reader("trips.txt", content);
  const int routeColumn = reader.RequireColumn("route_id");
  const int serviceColumn = reader.RequireColumn("service_id");
  const int idColumn = reader.RequireColumn("trip_id");
  const int headsignColumn = reader.Column("trip_headsign");
  const int shortNameColumn = reader.Column("trip_short_name");
  while (reader.Next()) {
    // Both ids must name a route and a service already read, so ReadRoutes and the calendar come
    // first; the service's number indexes calendar.active for the trip's active flag.
    const int32_t route = RequireKnownId(reader, routeColumn, routes.index, gtfs_texts::kUnknownRoute);
    const int32_t service = RequireKnownId(reader, serviceColumn, calendar.serviceIndex, gtfs_texts::kUnknownService);
    const std::string_view id = reader.RequireField(idColumn);
    if (!trips.index.try_emplace(std::string(id), static_cast<int32_t>(trips.records.size())).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    trips.records.push_back({std::string(id), route, std::string(reader.Field(headsignColumn)),
                             calendar.active[service] != 0, service, std::string(reader.Field(shortNameColumn))});
  }
  return trips;
}

std::vector<std::vector<int32_t>> ReadFrequencies(const CFeedFiles& files, const Trips& trips) {
  std::vector<std::vector<int32_t>> frequencyStarts(trips.records.size());
  if (const std::optional<std::string> content = files.Read("frequencies.txt")) {
    CCsvReader reader("frequencies.txt", *content);
    const int tripColumn = reader.RequireColumn("trip_id");
    const int startColumn = reader.RequireColumn("start_time");
    const int endColumn = reader.RequireColumn("end_time");
    const int headwayColumn = reader.RequireColumn("headway_secs");
    while (reader.Next()) {
      const int32_t trip = RequireKnownId(reader, tripColumn, trips.index, gtfs_texts::kUnknownTrip);
      const int32_t start = RequireTime(reader, startColumn);
      const int32_t end = RequireTime(reader, endColumn);
      const int32_t headway = RequireCount(reader, headwayColumn);
      // A headway of zero or less is rejected before the loop below, which would otherwise never
      // end. Rows of inactive trips are still checked before they are skipped.
      if (headway <= 0) reader.Fail(headwayColumn, Say(gtfs_texts::kBadHeadway, {reader.Field(headwayColumn)}));
      if (!trips.records[trip].active) continue;
      // Runs start at start_time and then every headway after it while before end_time, which is
      // excluded: start 21600, end 25200 and headway 600 give six starts, 21600 to 24600.
      for (int32_t departure = start; departure < end; departure += headway) {
        frequencyStarts[trip].push_back(departure);
      }
    }
  }
  return frequencyStarts;
}

}  // namespace gtfs
