// search/write_connections_json.cpp
#include "search/write_connections_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "search/answer_time.h"
#include "search/connection_list.h"
#include "search/leg.h"
#include "text/json_text.h"
#include "text/response_buffer.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// The list as JSON in UTF-8, one stop a line:
//   {"spojeni": [
//     {"datum": "2026-10-17", "odjezd_cas": "2026-10-17T07:33:00-04:00",
//      "prijezd_cas": "2026-10-17T09:15:00-04:00", "trvani_min": 102, "prestupy": 2, "useky": [
//       {"typ": "linka", "cislo": "6", "stanice": [
//         {"nazev": "Pelham Bay Park", "odjezd": "07:33", "odjezd_cas": "2026-10-17T07:33:00-04:00"},
//         ...
//       ], "poznamky": ["smer Brooklyn Bridge-City Hall"]},
//       {"typ": "presun", "minut": 3, "stanice": [ ...two stops... ]}
//     ]}
//   ]}
// "datum" only where the timetable has dates; a time only where the stop has it.

constexpr int64_t kMinutesPerDay = 1440;

// Gives a result in [0, divisor) even for a negative value, where plain % would stay negative:
// FloorMod(-30, 1440) is -30 + 1440 = 1410, then 1410 % 1440 = 1410.
int64_t FloorMod(int64_t value, int64_t divisor) { return ((value % divisor) + divisor) % divisor; }

// A stop's times as UTC minutes, however the timetable counts them.
struct StopInstants {
  // Both stay kNoUtcMinute where the stop has no such time, and AppendIso then leaves the member
  // out.
  int64_t arrival = kNoUtcMinute;
  int64_t departure = kNoUtcMinute;
};

// The UTC minute of a local time of the server's zone, given as minutes since 1970-01-01 local: a
// time that the clocks skip counts as the same time after the change, one that they repeat as
// the system reads it.
int64_t ServerUtcMinute(int64_t localMinutes) {
  int32_t year = 0, month = 0, day = 0;
  const int64_t days = localMinutes / kMinutesPerDay;  // never negative: dates after 1970
  CivilFromDays(static_cast<int32_t>(days), year, month, day);
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // The hour and minute come from the minute of the day: a minute of day of 453 gives 07:33.
  local.tm_hour = static_cast<int>(localMinutes % kMinutesPerDay / 60);
  local.tm_min = static_cast<int>(localMinutes % 60);
  // A negative tm_isdst lets mktime decide for itself whether summer time applies, which gives the
  // skipped and repeated times their handling described above.
  local.tm_isdst = -1;
  // mktime gives whole seconds since the epoch in UTC; the local time has no seconds, so dividing
  // by 60 is exact.
  return static_cast<int64_t>(std::mktime(&local)) / 60;
}

// The instants of a timetable file's connection: its times are the clock's of every day alike,
// so they are dated from `firstDay`, the day its first ride leaves, each time on the first day
// that does not put it before the time before it (a ride's first stop may give an arrival before
// the departure the connection takes).
std::vector<std::vector<StopInstants>> FileInstants(const ListedConnection& connection, int64_t firstDay) {
  std::vector<std::vector<StopInstants>> instants;
  // kNoUtcMinute here marks that nothing has been dated yet, so only the first stop of the first
  // part is anchored to `firstDay`.
  int64_t last = kNoUtcMinute;  // local minutes since 1970-01-01 of the time before
  // Returns the earliest minute not before `last` whose time of day is `time`: with `last` at
  // 23:50 and `time` 00:05, FloorMod(5 - 1430, 1440) = 15, which gives 00:05 of the next day. An
  // equal time of day adds nothing.
  const auto after = [&](int32_t time) { return last + FloorMod(time - last, kMinutesPerDay); };
  for (const ListedPart& part : connection.parts) {
    std::vector<StopInstants>& stops = instants.emplace_back(part.stops.size());
    for (size_t k = 0; k < part.stops.size(); ++k) {
      const ListedStop& stop = part.stops[k];
      if (k == 0) {
        // Later parts board no earlier than the time before, so a walk or ride that crosses
        // midnight moves the rest of the connection to the next day.
        last = last == kNoUtcMinute ? firstDay * kMinutesPerDay + FloorMod(stop.departure, kMinutesPerDay)
                                    : after(stop.departure);
        stops[k].departure = last;
        // A boarding stop's arrival is counted back from its departure, not forward with after(),
        // which would put it a day late: departure 07:33 and arrival 07:30 give last - 3.
        if (stop.arrival >= 0) stops[k].arrival = last - FloorMod(stop.departure - stop.arrival, kMinutesPerDay);
        continue;
      }
      // Arrival is dated before departure, so a stop's departure is never put before its arrival.
      if (stop.arrival >= 0) stops[k].arrival = last = after(stop.arrival);
      if (stop.departure >= 0) stops[k].departure = last = after(stop.departure);
    }
  }
  // All stops are chained in local minutes first, because after() compares times of day. The
  // switch to UTC comes only once they are chained, since the offset may differ between stops.
  for (std::vector<StopInstants>& stops : instants) {
    for (StopInstants& stop : stops) {
      if (stop.arrival != kNoUtcMinute) stop.arrival = ServerUtcMinute(stop.arrival);
      if (stop.departure != kNoUtcMinute) stop.departure = ServerUtcMinute(stop.departure);
    }
  }
  return instants;
}

// Dated timetables already list each stop in UTC, so the stops are only copied, in the same
// part-by-stop shape as FileInstants gives.
std::vector<std::vector<StopInstants>> DatedInstants(const ListedConnection& connection) {
  std::vector<std::vector<StopInstants>> instants;
  for (const ListedPart& part : connection.parts) {
    std::vector<StopInstants>& stops = instants.emplace_back();
    for (const ListedStop& stop : part.stops) stops.push_back({stop.arrivalUtc, stop.departureUtc});
  }
  return instants;
}

// Writes UTC minutes as the local time of the answer's zone with its offset: the timetable's
// query zone, or the server's for a timetable file.
class CIsoClock {
 public:
  // A dated timetable answers in its query zone, and the clock keeps a pointer into the timetable,
  // which must outlive the clock. A null zone means the server's local zone, read through
  // localtime_r.
  explicit CIsoClock(const CTimetable& timetable)
      : m_zone(timetable.m_calendar.Dated()
                   ? &timetable.m_calendar.zones[static_cast<size_t>(timetable.m_calendar.queryZone)].zone
                   : nullptr) {}

  // "2026-11-01T01:01:00-05:00"
  std::string Format(int64_t utcMinute) const {
    int64_t localMinutes = 0;
    if (m_zone != nullptr) {
      const CTimeZone::Local local = m_zone->LocalOf(utcMinute);
      // The zone gives a day and a minute, joined here into local minutes since 1970 so that both
      // branches yield the same kind of number.
      localMinutes = int64_t{local.day} * kMinutesPerDay + local.minute;
    } else {
      const std::time_t at = static_cast<std::time_t>(utcMinute * 60);
      std::tm local{};
      localtime_r(&at, &local);
      // DaysFromCivil turns the broken-down local date back into a day count, matching the zone
      // branch.
      localMinutes = int64_t{DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)} * kMinutesPerDay +
                     local.tm_hour * 60 + local.tm_min;
    }
    // The offset is local minus UTC: 07:33 local at 11:33 UTC is -240, written as "-04:00".
    const int64_t offset = localMinutes - utcMinute;
    // FloorMod keeps the time of day in range and the day correct even for local minutes before
    // 1970.
    const int64_t minuteOfDay = FloorMod(localMinutes, kMinutesPerDay);
    char text[40];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:00%c%02d:%02d",
                  FormatDay(static_cast<int32_t>((localMinutes - minuteOfDay) / kMinutesPerDay)).c_str(),
                  static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60), offset < 0 ? '-' : '+',
                  static_cast<int>((offset < 0 ? -offset : offset) / 60), static_cast<int>((offset < 0 ? -offset : offset) % 60));
    return text;
  }

 private:
  const CTimeZone* m_zone;
};

// The name carries the leading comma and key, so an absent time leaves no trace in the output.
void AppendIso(CResponseBuffer& answer, const char* name, const CIsoClock& clock, int64_t utcMinute) {
  if (utcMinute == kNoUtcMinute) return;
  answer.Append(name);
  answer.Append('"');
  answer.Append(clock.Format(utcMinute));
  answer.Append('"');
}

// The mode riders know a route_type by: the basic types and the extended ones.
const char* ModeOf(int32_t routeType) {
  // route_type values 0 to 7, 11 and 12 are the basic ones and map directly; anything else falls
  // through to the extended codes below.
  switch (routeType) {
    case 0: return "tram";
    case 1: return "subway";
    case 2: return "rail";
    case 3: return "bus";
    case 4: return "ferry";
    case 5: return "cable_tram";
    case 6: return "aerial_lift";
    case 7: return "funicular";
    case 11: return "trolleybus";
    case 12: return "monorail";
    default: break;
  }
  // These two are taken out before the grouping by hundreds, which would make 405 "subway" and 800
  // "other".
  if (routeType == 405) return "monorail";
  if (routeType == 800) return "trolleybus";
  // Extended codes are grouped by hundreds: 715 gives 7, "bus". A group not listed, such as 300,
  // or a basic code not listed, such as 8, gives "other".
  switch (routeType / 100) {
    case 1: return "rail";
    case 2: return "coach";
    case 4: return "subway";
    case 7: return "bus";
    case 9: return "tram";
    case 10: return "ferry";
    case 11: return "air";
    case 12: return "ferry";
    case 13: return "aerial_lift";
    case 14: return "funicular";
    case 15: return "taxi";
    default: return "other";
  }
}

// An empty text writes nothing, so GTFS fields a feed leaves out produce no key.
void AppendMember(CResponseBuffer& answer, const char* name, std::string_view text) {
  if (text.empty()) return;
  answer.Append(name);
  AppendJsonString(answer, text);
}

// The caller picks the format, and "%.9g" keeps enough digits for a coordinate in degrees.
void AppendNumber(CResponseBuffer& answer, const char* name, double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  answer.Append(name);
  answer.Append(text);
}

// A negative colour means none. Otherwise it is written as six uppercase hex digits with a leading
// '#', for example 0x00A0E2 becomes "#00A0E2".
void AppendColor(CResponseBuffer& answer, const char* name, int32_t color) {
  if (color < 0) return;
  char text[16];
  std::snprintf(text, sizeof text, "\"#%06X\"", static_cast<unsigned>(color));
  answer.Append(name);
  answer.Append(text);
}

// A timetable without a places table, or a station whose latitude or longitude is NaN, counts as
// unplaced.
bool Placed(const CTimetable& timetable, int32_t station) {
  return !timetable.m_stationPlaces.empty() &&
         !std::isnan(timetable.m_stationPlaces[static_cast<size_t>(station)].latitude) &&
         !std::isnan(timetable.m_stationPlaces[static_cast<size_t>(station)].longitude);
}

// The straight-line distance between two stations' places, in metres.
double DistanceMeters(const StationPlace& a, const StationPlace& b) {
  constexpr double kEarthRadiusMeters = 6371000.0;
  constexpr double kRadians = 3.14159265358979323846 / 180;
  const double dLatitude = (b.latitude - a.latitude) * kRadians;
  const double dLongitude = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dLatitude / 2) * std::sin(dLatitude / 2) +
                   std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLongitude / 2) *
                       std::sin(dLongitude / 2);
  // This is the haversine formula. std::min keeps a rounding error above 1 out of asin, which
  // would return NaN for it.
  return 2 * kEarthRadiusMeters * std::asin(std::min(1.0, std::sqrt(h)));
}

// The platform that a ride's stop at position `position` of its run calls at, or nullptr.
const PlatformRecord* PlatformOf(const CTimetable& timetable, int32_t line, int32_t position, int32_t station) {
  // Walks, negative positions, and timetables without run-stop or platform tables have no
  // platform.
  if (line == kWalkLine || position < 0 || timetable.m_runStopStart.empty() || timetable.m_stationPlatforms.empty()) {
    return nullptr;
  }
  // A run's stops are stored from m_runStopStart[line] on. Each one's value is an index among its
  // station's platforms, not into m_platforms directly.
  const uint8_t platform =
      timetable.m_runStopPlatforms[timetable.m_runStopStart[static_cast<size_t>(line)] + static_cast<size_t>(position)];
  const uint32_t first = timetable.m_stationPlatforms[static_cast<size_t>(station)];
  // A station's platforms run from its own offset to the next station's offset, so an index beyond
  // that range is treated like an unknown platform.
  if (platform == kUnknownPlatform || first + platform >= timetable.m_stationPlatforms[static_cast<size_t>(station) + 1]) {
    return nullptr;
  }
  return &timetable.m_platforms[first + platform];
}

void AppendJsonStops(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part,
                     const std::vector<StopInstants>& instants, const CIsoClock& clock) {
  for (size_t k = 0; k < part.stops.size(); ++k) {
    const ListedStop& stop = part.stops[k];
    answer.Append(k == 0 ? "\r\n      {\"nazev\": " : ",\r\n      {\"nazev\": ");
    AppendJsonString(answer, timetable.m_stationNames[static_cast<size_t>(stop.station)]);
    if (!timetable.m_stationIds.empty()) {
      AppendMember(answer, ", \"stanice_id\": ", timetable.m_stationIds[static_cast<size_t>(stop.station)]);
    }
    // Where the rider boards or leaves: the platform where known, else the station.
    const PlatformRecord* platform =
        PlatformOf(timetable, part.line, part.boardStop + static_cast<int32_t>(k), stop.station);
    if (platform != nullptr) {
      AppendMember(answer, ", \"zastavka_id\": ", timetable.m_stopTexts[platform->id]);
      AppendMember(answer, ", \"nastupiste\": ", timetable.m_stopTexts[platform->platformCode]);
    }
    // The platform's coordinates are preferred, and the station's are used only when the platform
    // has none.
    if (platform != nullptr && !std::isnan(platform->latitude) && !std::isnan(platform->longitude)) {
      AppendNumber(answer, ", \"lat\": ", platform->latitude, "%.9g");
      AppendNumber(answer, ", \"lon\": ", platform->longitude, "%.9g");
    } else if (Placed(timetable, stop.station)) {
      const StationPlace& place = timetable.m_stationPlaces[static_cast<size_t>(stop.station)];
      AppendNumber(answer, ", \"lat\": ", place.latitude, "%.9g");
      AppendNumber(answer, ", \"lon\": ", place.longitude, "%.9g");
    }
    // The HH:MM text comes from the listed time, and the ISO time comes from the instant at the
    // same index. The ISO member is dropped where the instant is missing.
    if (stop.arrival >= 0) {
      AppendTime(answer, ", \"prijezd\": \"", stop.arrival, "\"");
      AppendIso(answer, ", \"prijezd_cas\": ", clock, instants[k].arrival);
    }
    if (stop.departure >= 0) {
      AppendTime(answer, ", \"odjezd\": \"", stop.departure, "\"");
      AppendIso(answer, ", \"odjezd_cas\": ", clock, instants[k].departure);
    }
    answer.Append('}');
  }
}

void WriteJsonRide(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part,
                   const std::vector<StopInstants>& instants, const CIsoClock& clock) {
  answer.Append("{\"typ\": \"linka\", \"cislo\": ");
  AppendJsonString(answer, timetable.m_lineNames[static_cast<size_t>(part.line)]);
  // Without run-to-trip data, a ride gives only its name, stops and notes.
  const int32_t trip = timetable.m_runTrip.empty() ? -1 : timetable.m_runTrip[static_cast<size_t>(part.line)];
  if (trip >= 0) {
    const TripRecord& record = timetable.m_trips[static_cast<size_t>(trip)];
    const RouteRecord& route = timetable.m_routes[static_cast<size_t>(record.route)];
    if (route.type >= 0) {
      answer.Append(", \"druh\": \"");
      answer.Append(ModeOf(route.type));
      answer.Append("\", \"typ_trasy\": ");
      answer.Append(std::to_string(route.type));
    }
    AppendMember(answer, ", \"linka_id\": ", route.id);
    AppendMember(answer, ", \"linka_kratky_nazev\": ", route.shortName);
    AppendMember(answer, ", \"linka_dlouhy_nazev\": ", route.longName);
    AppendColor(answer, ", \"barva\": ", route.color);
    AppendColor(answer, ", \"barva_textu\": ", route.textColor);
    if (route.agency >= 0) {
      AppendMember(answer, ", \"dopravce\": ", timetable.m_agencyNames[static_cast<size_t>(route.agency)]);
    }
    // A trip's id, short name and headsign are looked up in the text table that record.texts
    // selects.
    const CTextTable& texts = timetable.m_tripTexts[static_cast<size_t>(record.texts)];
    AppendMember(answer, ", \"spoj_id\": ", texts[record.id]);
    AppendMember(answer, ", \"spoj_cislo\": ", texts[record.shortName]);
    AppendMember(answer, ", \"smer\": ", texts[record.headsign]);
  }
  answer.Append(", \"stanice\": [");
  AppendJsonStops(answer, timetable, part, instants, clock);
  answer.Append("\r\n    ], \"poznamky\": [");
  bool first = true;
  // Notes are separated by ", ", and a line without notes gives an empty array.
  for (const std::string& note : timetable.m_lines[static_cast<size_t>(part.line)].notes) {
    if (!first) answer.Append(", ");
    first = false;
    AppendJsonString(answer, note);
  }
  answer.Append("]}");
}

void WriteJsonWalk(CResponseBuffer& answer, const CTimetable& timetable, const ListedPart& part,
                   const std::vector<StopInstants>& instants, const CIsoClock& clock) {
  answer.Append("{\"typ\": \"presun\", \"minut\": ");
  answer.Append(std::to_string(part.minutes));
  // The distance is measured from the walk's first station to its last, only when both are placed,
  // and rounded to whole metres.
  const int32_t from = part.stops.front().station, to = part.stops.back().station;
  if (Placed(timetable, from) && Placed(timetable, to)) {
    answer.Append(", \"metru\": ");
    answer.Append(std::to_string(std::lround(DistanceMeters(timetable.m_stationPlaces[static_cast<size_t>(from)],
                                                            timetable.m_stationPlaces[static_cast<size_t>(to)]))));
  }
  answer.Append(", \"stanice\": [");
  AppendJsonStops(answer, timetable, part, instants, clock);
  answer.Append("\r\n    ]}");
}

}  // namespace

std::string WriteConnectionsJson(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  CResponseBuffer answer;
  answer.Append("{\"spojeni\": [");
  const bool dated = timetable.m_calendar.Dated();
  const CIsoClock clock(timetable);
  const std::vector<ListedConnection> list = ListConnections(timetable, query, connections);
  // A timetable file's list goes round the clock: a connection that leaves earlier in the day
  // than the one before it (or than the time asked for) leaves a day later.
  int64_t fileDay = query.date;
  int64_t previousMinute = query.minute;
  for (size_t c = 0; c < list.size(); ++c) {
    const ListedConnection& connection = list[c];
    std::vector<std::vector<StopInstants>> instants;
    if (dated) {
      instants = DatedInstants(connection);
    } else {
      // For example, asking at 23:00 and getting 23:10, 23:40 and 00:05 puts the third connection
      // on the next day, since 5 < 1400. Equal minutes stay on the same day.
      const int64_t minute = FloorMod(connection.parts.front().stops.front().departure, kMinutesPerDay);
      if (minute < previousMinute) ++fileDay;
      previousMinute = minute;
      instants = FileInstants(connection, fileDay);
    }
    answer.Append(c == 0 ? "\r\n  {" : ",\r\n  {");
    if (dated) {
      answer.Append("\"datum\": \"");
      answer.Append(FormatDay(connection.date));
      answer.Append("\", ");
    }
    // Each listed connection needs at least one part, each with at least one stop, here. The
    // duration is the UTC difference, so a change of clocks on the way is counted: 07:33 to 09:15
    // gives 102.
    const int64_t leaves = instants.front().front().departure;
    const int64_t arrives = instants.back().back().arrival;
    int rides = 0;
    // Walks do not count. Three rides make two changes, and a connection made only of walking
    // makes zero, not -1.
    for (const ListedPart& part : connection.parts) rides += part.line == kWalkLine ? 0 : 1;
    AppendIso(answer, "\"odjezd_cas\": ", clock, leaves);
    AppendIso(answer, ", \"prijezd_cas\": ", clock, arrives);
    answer.Append(", \"trvani_min\": ");
    answer.Append(std::to_string(arrives - leaves));
    answer.Append(", \"prestupy\": ");
    answer.Append(std::to_string(rides > 0 ? rides - 1 : 0));
    answer.Append(", \"useky\": [");
    for (size_t p = 0; p < connection.parts.size(); ++p) {
      const ListedPart& part = connection.parts[p];
      answer.Append(p == 0 ? "\r\n    " : ",\r\n    ");
      if (part.line == kWalkLine) {
        WriteJsonWalk(answer, timetable, part, instants[p], clock);
      } else {
        WriteJsonRide(answer, timetable, part, instants[p], clock);
      }
    }
    answer.Append("\r\n  ]}");
  }
  // An empty list closes on the same line: {"spojeni": []}.
  answer.Append(list.empty() ? "]}" : "\r\n]}");
  return answer.Take();
}
