// gtfs/stations.cpp
#include "gtfs/stations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "gtfs/csv_reader.h"
#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

namespace {

// A coordinate in degrees within +-`limit`, else NaN. Coordinates only place walks between
// stops, so one that cannot be read leaves the stop without walks instead of failing the feed.
double ReadCoordinate(std::string_view text, double limit) {
  text = TrimBlanks(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must parse as a number; !(fabs <= limit) also turns away NaN, since any
  // comparison with NaN is false. A latitude of 91 or "abc" gives NaN.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(std::fabs(value) <= limit)) {
    return std::nan("");
  }
  return value;
}

}  // namespace

Stops ReadStops(const CFeedFiles& files) {
  Stops stops;
  const std::string content = ReadRequiredFile(files, "stops.txt");
  CCsvReader reader("stops.txt", content);
  const int idColumn = reader.RequireColumn("stop_id");
  const int nameColumn = reader.RequireColumn("stop_name");
  const int parentColumn = reader.Column("parent_station");
  const int latitudeColumn = reader.Column("stop_lat");
  const int longitudeColumn = reader.Column("stop_lon");
  const int platformColumn = reader.Column("platform_code");
  struct ParentReference {
    int32_t stop;
    std::string parentId;
    std::string where;
  };
  // Parents are resolved after every row is read, since a parent may stand later in the file than
  // its child; each reference keeps its field's place for the error.
  std::vector<ParentReference> references;
  while (reader.Next()) {
    const std::string_view id = reader.RequireField(idColumn);
    const auto stopIndex = static_cast<int32_t>(stops.records.size());
    if (!stops.index.try_emplace(std::string(id), stopIndex).second) {
      reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
    }
    // parent and station start at -1 and are filled in by the two loops below.
    stops.records.push_back({std::string(id), std::string(reader.Field(nameColumn)), -1, -1,
                             ReadCoordinate(reader.Field(latitudeColumn), 90),
                             ReadCoordinate(reader.Field(longitudeColumn), 180),
                             std::string(TrimBlanks(reader.Field(platformColumn)))});
    const std::string_view parentId = TrimBlanks(reader.Field(parentColumn));
    if (!parentId.empty()) {
      references.push_back({stopIndex, std::string(parentId),
                            reader.Where(reader.FieldLine(parentColumn), parentColumn)});
    }
  }
  for (const ParentReference& reference : references) {
    const int32_t parent = FindId(stops.index, reference.parentId);
    if (parent < 0) {
      throw CFeedError(reference.where + ": " + Say(gtfs_texts::kUnknownParent, {reference.parentId}));
    }
    stops.records[reference.stop].parent = parent;
  }
  // Boarding areas hang below platforms, platforms below stations: climb to the top.
  const auto stopCount = static_cast<int32_t>(stops.records.size());
  for (int32_t stopIndex = 0; stopIndex < stopCount; ++stopIndex) {
    int32_t top = stopIndex;
    // A chain without a cycle has at most stopCount - 1 steps, so more than stopCount means a
    // loop, such as A below B and B below A. stopIndex has a parent whenever this throws, so
    // find_if finds its reference.
    for (int32_t steps = 0; stops.records[top].parent >= 0; ++steps) {
      if (steps > stopCount) {
        const auto cycle = std::find_if(references.begin(), references.end(),
                                        [&](const ParentReference& r) { return r.stop == stopIndex; });
        throw CFeedError(cycle->where + ": " +
                         Say(gtfs_texts::kParentCycle, {stops.records[stopIndex].id}));
      }
      top = stops.records[top].parent;
    }
    // A stop with no parent is its own station.
    stops.records[stopIndex].station = top;
  }
  return stops;
}

std::vector<TransferRow> ReadTransfers(const CFeedFiles& files, const Stops& stops) {
  std::vector<TransferRow> rows;
  const std::optional<std::string> content = files.Read("transfers.txt");
  if (!content) return rows;
  CCsvReader reader("transfers.txt", *content);
  const int fromColumn = reader.RequireColumn("from_stop_id");
  const int toColumn = reader.RequireColumn("to_stop_id");
  const int typeColumn = reader.Column("transfer_type");
  const int timeColumn = reader.Column("min_transfer_time");
  const int runColumns[] = {reader.Column("from_trip_id"), reader.Column("to_trip_id"),
                            reader.Column("from_route_id"), reader.Column("to_route_id")};
  while (reader.Next()) {
    TransferRow row;
    const std::string_view fromId = TrimBlanks(reader.Field(fromColumn));
    const std::string_view toId = TrimBlanks(reader.Field(toColumn));
    // A missing or empty transfer_type counts as 0 and a missing min_transfer_time as -1.
    row.type = OptionalCount(reader, typeColumn, 0);
    row.minSeconds = OptionalCount(reader, timeColumn, -1);
    for (const int column : runColumns) row.boundToRuns = row.boundToRuns || !TrimBlanks(reader.Field(column)).empty();
    row.stopsGiven = !fromId.empty() && !toId.empty();
    // An id that names no stop leaves a negative index here rather than failing the feed, unlike
    // in JoinStations; stopsGiven and boundToRuns record what else the row said.
    row.from = FindId(stops.index, fromId);
    row.to = FindId(stops.index, toId);
    rows.push_back(row);
  }
  return rows;
}

void MakeNamesUnique(std::vector<std::string>& names, const std::vector<char>& used,
                     const std::function<std::string(size_t)>& idText) {
  // Only used stations take part, grouped by name; every name among them goes into taken first, so
  // a made-up name cannot repeat an existing one.
  std::unordered_map<std::string, std::vector<int32_t>> byName;
  for (size_t station = 0; station < names.size(); ++station) {
    if (used[station]) byName[names[station]].push_back(static_cast<int32_t>(station));
  }
  std::unordered_set<std::string> taken;
  for (const auto& [name, stations] : byName) taken.insert(name);
  for (const auto& [name, stations] : byName) {
    if (stations.size() < 2) continue;
    for (const int32_t station : stations) {
      // Each station of a shared name gets its id in brackets, then (2), (3) and on until the text
      // is free: two "Center" stations with ids 10 and 11 become "Center [10]" and "Center [11]",
      // and if "Center [10]" is already a station's name the first becomes "Center [10] (2)".
      std::string unique = name + " [" + idText(station) + "]";
      for (int extra = 2; taken.count(unique) != 0; ++extra) {
        unique = name + " [" + idText(station) + "] (" + std::to_string(extra) + ")";
      }
      taken.insert(unique);
      names[station] = unique;
    }
  }
}

// Union of stations that transfers.txt links (types 0 to 2 between different stations). Each
// group is named by its first station in the order of stops.txt.
std::vector<int32_t> JoinStations(const CFeedFiles& files, const Stops& stops) {
  std::vector<int32_t> group(stops.records.size());
  std::iota(group.begin(), group.end(), 0);
  std::function<int32_t(int32_t)> root = [&](int32_t stop) {
    while (group[stop] != stop) {
      // Path halving: each step points the stop at its grandparent, which shortens later searches.
      group[stop] = group[group[stop]];
      stop = group[stop];
    }
    return stop;
  };
  const std::optional<std::string> content = files.Read("transfers.txt");
  if (content) {
    CCsvReader reader("transfers.txt", *content);
    const int fromColumn = reader.RequireColumn("from_stop_id");
    const int toColumn = reader.RequireColumn("to_stop_id");
    const int typeColumn = reader.Column("transfer_type");
    while (reader.Next()) {
      const std::string_view fromId = TrimBlanks(reader.Field(fromColumn));
      const std::string_view toId = TrimBlanks(reader.Field(toColumn));
      const int32_t type = OptionalCount(reader, typeColumn, 0);
      // Trip-to-trip and route-to-route rows may leave the stops out; they link no stations.
      if (fromId.empty() || toId.empty() || type > 2) continue;
      const int32_t from = FindId(stops.index, fromId);
      // Unlike ReadTransfers, a row that links stops must name stops that exist.
      if (from < 0) reader.Fail(fromColumn, Say(gtfs_texts::kUnknownStop, {fromId}));
      const int32_t to = FindId(stops.index, toId);
      if (to < 0) reader.Fail(toColumn, Say(gtfs_texts::kUnknownStop, {toId}));
      // Groups are formed over stations, not stops, so a transfer between two platforms joins
      // their stations.
      const int32_t a = root(stops.records[from].station);
      const int32_t b = root(stops.records[to].station);
      // Linking the larger root under the smaller keeps every root the lowest index of its group,
      // which is the first station in the order of stops.txt.
      if (a != b) group[std::max(a, b)] = std::min(a, b);  // the earlier stop stays the root
    }
  }
  // Flattening leaves each entry holding its group's root directly, so callers need no root
  // search. Unions touch only station entries, so the entry of a stop below a station still holds
  // its own index.
  for (size_t stop = 0; stop < group.size(); ++stop) group[stop] = root(static_cast<int32_t>(stop));
  return group;
}

}  // namespace gtfs
