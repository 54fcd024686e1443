// tests/search/dated_oracle.cpp
#include "tests/search/dated_oracle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/search/oracle_search.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// Label of a station not reached in a phase and round; every reached minute is smaller, and labels
// are checked against it before minutes are added.
constexpr long long kNever = LLONG_MAX / 4;

// Compute must run first and fills ride and ready; Destination reads the rides of a round, and
// Rebuild walks back through the same tables, so both need the tables Compute left. Phase 0 means
// the via station is still ahead; phase 1 means it has been passed, or there is none.
struct Model {
  const CTimetable& t;
  const CCalendar& c;
  int from, to, via;
  int K;       // the most rides
  int p0;      // the phase of the start
  long long start;
  // [phase][round][station], each round holding the least of itself and every round before it.
  std::vector<std::vector<long long>> ride[2];
  // The minute a rider can board at a station with at most that many rides: a ride's arrival plus
  // the station's change time, or a ride's arrival plus a walk, filed under the phase at the
  // walk's end.
  std::vector<std::vector<long long>> ready[2];
  // The line's service zone reference for day index `day`, counted from the calendar's first day;
  // stop times are minutes added to it.
  long long Reference(int line, int day) const {
    const ServiceDays& service = c.services[static_cast<size_t>(c.lineService[static_cast<size_t>(line)])];
    return c.zones[static_cast<size_t>(service.zone)].reference[static_cast<size_t>(day)];
  }
  bool Runs(int line, int day) const {
    return c.services[static_cast<size_t>(c.lineService[static_cast<size_t>(line)])].RunsOn(day);
  }
  // The first day whose reference for `line` is `least` or more.
  int FirstDayFrom(int line, long long least) const {
    // lower_bound needs the zone's references ascending; with none large enough it returns the
    // vector's size.
    const ServiceDays& service = c.services[static_cast<size_t>(c.lineService[static_cast<size_t>(line)])];
    const std::vector<int32_t>& reference = c.zones[static_cast<size_t>(service.zone)].reference;
    return static_cast<int>(std::lower_bound(reference.begin(), reference.end(), least) - reference.begin());
  }
  // Per service, the days it runs on, ascending: made from its day set once.
  mutable std::vector<std::vector<int>> runningDays;
  // The first day from `day` on that `line` runs on, or dayCount.
  int FirstRunningDay(int line, int day) const {
    // Built lazily on the first call, which is why the member is mutable while the method is
    // const.
    if (runningDays.empty()) {
      runningDays.resize(c.services.size());
      for (size_t service = 0; service < c.services.size(); ++service) {
        for (int d = 0; d < c.dayCount; ++d) {
          if (c.services[service].RunsOn(d)) runningDays[service].push_back(d);
        }
      }
    }
    const std::vector<int>& days = runningDays[static_cast<size_t>(c.lineService[static_cast<size_t>(line)])];
    const auto found = std::lower_bound(days.begin(), days.end(), day);
    return found == days.end() ? c.dayCount : *found;
  }
  // Reaching the via station switches to phase 1; from phase 1 nothing switches back.
  int PhaseAt(int phase, int station) const { return station == via ? 1 : phase; }
  // An empty table means no change times, so 0 is used for every station.
  int Change(int station) const {
    return t.m_transfers.changeMinutes.empty() ? 0 : t.m_transfers.changeMinutes[static_cast<size_t>(station)];
  }
  // walkStart is an offset table: station s owns walks[walkStart[s]] up to walks[walkStart[s +
  // 1]]. The list is rebuilt on every call.
  std::vector<std::pair<int, Walk>> AllWalks() const {  // (from, walk)
    std::vector<std::pair<int, Walk>> all;
    if (t.m_transfers.walkStart.empty()) return all;
    for (size_t s = 0; s + 1 < t.m_transfers.walkStart.size(); ++s) {
      for (uint32_t w = t.m_transfers.walkStart[s]; w < t.m_transfers.walkStart[s + 1]; ++w) all.push_back({static_cast<int>(s), t.m_transfers.walks[w]});
    }
    return all;
  }

  // Round 0 holds the start and the walks from the origin. Each round k boards from ready of round
  // k - 1, so a ride costs one round. Walks follow only rides, never other walks.
  void Compute() {
    const size_t n = t.m_stations.size();
    for (int p = 0; p < 2; ++p) {
      ride[p].assign(static_cast<size_t>(K + 1), std::vector<long long>(n, kNever));
      ready[p].assign(static_cast<size_t>(K + 1), std::vector<long long>(n, kNever));
    }
    // The origin is filed under p0 even when it is the via station itself.
    ready[p0][0][static_cast<size_t>(from)] = start;
    for (const auto& [a, walk] : AllWalks()) {
      if (a != from) continue;
      long long& label = ready[PhaseAt(p0, walk.to)][0][static_cast<size_t>(walk.to)];
      label = std::min(label, start + walk.minutes);
    }
    for (int k = 1; k <= K; ++k) {
      // Copying round k - 1 first is what makes each round hold at most k rides, not exactly k.
      for (int p = 0; p < 2; ++p) ride[p][static_cast<size_t>(k)] = ride[p][static_cast<size_t>(k - 1)];
      for (size_t line = 0; line < t.m_lines.size(); ++line) {
        const std::vector<Stop>& stops = t.m_lines[line].stops;
        for (size_t i = 0; i < stops.size(); ++i) {
          if (stops[i].departure < 0) continue;
          for (int q = 0; q < 2; ++q) {
            const long long readyAt = ready[q][static_cast<size_t>(k - 1)][static_cast<size_t>(stops[i].station)];
            if (readyAt == kNever) continue;
            // Ready as early a round before: this ride was tried then, its labels are here already.
            if (k >= 2 && readyAt == ready[q][static_cast<size_t>(k - 2)][static_cast<size_t>(stops[i].station)]) continue;
            // The first day the line runs on whose departure here can be caught (the days before
            // the first that leaves late enough are passed over at once: references only grow).
            int day = FirstDayFrom(static_cast<int>(line), readyAt - stops[i].departure);
            // Example: ready at minute 600 for a departure 480 minutes after the reference needs a
            // reference of 120 or more; the first such day is then moved on to the first day the
            // service runs.
            day = FirstRunningDay(static_cast<int>(line), day);
            if (day == c.dayCount) continue;
            const long long base = Reference(static_cast<int>(line), day);
            // The phase rides along with the vehicle, so passing the via station on board switches
            // it even where the vehicle cannot be left.
            int phase = q;
            for (size_t j = i + 1; j < stops.size(); ++j) {
              phase = PhaseAt(phase, stops[j].station);
              // The via switch above still happens at stops with no arrival; only the label is
              // skipped.
              if (stops[j].arrival < 0) continue;
              long long& label = ride[phase][static_cast<size_t>(k)][static_cast<size_t>(stops[j].station)];
              label = std::min(label, base + stops[j].arrival);
            }
          }
        }
      }
      for (int p = 0; p < 2; ++p) {
        // Seeded from round k - 1 and then lowered, keeping the at-most-k rule for ready too.
        ready[p][static_cast<size_t>(k)] = ready[p][static_cast<size_t>(k - 1)];
        for (size_t s = 0; s < n; ++s) {
          const long long arrival = ride[p][static_cast<size_t>(k)][s];
          if (arrival == kNever) continue;
          long long& label = ready[p][static_cast<size_t>(k)][s];
          label = std::min(label, arrival + Change(static_cast<int>(s)));
        }
      }
      // Walks start at the ride's arrival with no change time added.
      for (const auto& [a, walk] : AllWalks()) {
        for (int p = 0; p < 2; ++p) {
          const long long arrival = ride[p][static_cast<size_t>(k)][static_cast<size_t>(a)];
          if (arrival == kNever) continue;
          long long& label = ready[PhaseAt(p, walk.to)][static_cast<size_t>(k)][static_cast<size_t>(walk.to)];
          label = std::min(label, arrival + walk.minutes);
        }
      }
    }
  }

  // The earliest arrival at the destination with at most k rides (k >= 1).
  long long Destination(int k) const {
    // A direct ride counts only in phase 1, and a walk to the destination only if it ends in phase
    // 1. Walks from round 0 are not counted, since k is at least 1.
    long long best = ride[1][static_cast<size_t>(k)][static_cast<size_t>(to)];
    for (const auto& [a, walk] : AllWalks()) {
      if (walk.to != to) continue;
      for (int p = 0; p < 2; ++p) {
        if (PhaseAt(p, to) != 1) continue;
        const long long arrival = ride[p][static_cast<size_t>(k)][static_cast<size_t>(a)];
        if (arrival != kNever) best = std::min(best, arrival + walk.minutes);
      }
    }
    return best;
  }

  // The ride that gives `arrival` at `s` in phase p with at most k rides.
  bool RebuildRide(int p, int k, int s, long long arrival, Leg& leg, int& boardPhase, long long& departure) const {
    // Every line and every stop j at `s` is tried, on each day whose passage arrives at exactly
    // `arrival`, boarding at every earlier stop i from which the rider's ready label of round k -
    // 1 catches it. Ties go by the key: for the first ride, the latest leaving from the origin and
    // then the least walking; after that, the latest boarding, then the lowest line, the same
    // phase, and the lowest stop.
    bool found = false;
    std::tuple<long long, long long, long long, int, int, size_t> bestKey;
    int boarded = 0;
    for (size_t line = 0; line < t.m_lines.size(); ++line) {
      const std::vector<Stop>& stops = t.m_lines[line].stops;
      for (size_t j = 0; j < stops.size(); ++j) {
        if (stops[j].station != s || stops[j].arrival < 0) continue;
        for (int day = FirstDayFrom(static_cast<int>(line), arrival - stops[j].arrival);
             day < c.dayCount && Reference(static_cast<int>(line), day) + stops[j].arrival == arrival; ++day) {
          if (!Runs(static_cast<int>(line), day)) continue;
          const long long base = Reference(static_cast<int>(line), day);
          for (size_t i = 0; i < j; ++i) {
            if (stops[i].departure < 0) continue;
            bool passed = false;
            // passed is true when the via station is among the stops after boarding up to and
            // including the alighting stop.
            for (size_t m = i + 1; m <= j; ++m) passed = passed || stops[m].station == via;
            const long long leaves = base + stops[i].departure;
            for (int q = 0; q < 2; ++q) {
              // Phase at alighting: a phase-0 boarding that passes the via station arrives in
              // phase 1; it must match the phase asked for.
              if (((q == 0 && passed) ? 1 : q) != p) continue;
              if (ready[q][static_cast<size_t>(k - 1)][static_cast<size_t>(stops[i].station)] > leaves) continue;
              // The first ride: leaving the origin latest, then walking least.
              long long leavesOrigin = 0, walked = 0;
              if (k == 1) {
                leavesOrigin = leaves;
                // Boarding at the origin itself wins when the start allows it; otherwise the first
                // walk from the origin that reaches the stop in time sets how early the rider
                // leaves.
                if (!(stops[i].station == from && q == p0 && start <= leaves)) {
                  for (const auto& [a, walk] : AllWalks()) {
                    if (a != from || walk.to != stops[i].station || PhaseAt(p0, walk.to) != q) continue;
                    if (start + walk.minutes > leaves) continue;
                    leavesOrigin = leaves - walk.minutes;
                    walked = walk.minutes;
                    break;
                  }
                }
              }
              // Negated minutes make the smallest tuple the latest leaving.
              const auto key = std::make_tuple(-leavesOrigin, walked, -leaves, static_cast<int>(line), q == p ? 0 : 1, i);
              if (found && !(key < bestKey)) continue;
              found = true;
              bestKey = key;
              // day becomes an absolute day by adding firstDay. The stop positions are left at 0
              // here and set by OracleRidePassages below.
              leg = Leg{static_cast<int32_t>(line), stops[i].station, s, c.firstDay + day, 0, 0};
              boarded = static_cast<int>(i);
              boardPhase = q;
              departure = leaves;
            }
          }
        }
      }
    }
    if (found) {
      // The via station is passed only when the ride switches the phase from 0 to 1; otherwise -1
      // is passed.
      OracleRidePassages(t.m_lines[static_cast<size_t>(leg.line)].stops, boarded, boardPhase == 0 && p == 1 ? via : -1,
                         true, leg);
    }
    return found;
  }

  // Builds the legs backwards from the destination and reverses them at the end. Each ride uses up
  // one round, and a walk or a change at the boarding station leads to the ride before it. Any
  // step that finds nothing makes the result -1. `legs` must have room for every part.
  int Rebuild(int k, long long arrival, Leg* legs) const {
    std::vector<Leg> parts;
    int p = 1;
    int station = to;
    long long minute = arrival;
    // Trying q = 1 before q = 0, with a strict comparison on the station, keeps phase 1 among
    // walks from the same station; across stations the lowest station number wins.
    if (ride[1][static_cast<size_t>(k)][static_cast<size_t>(to)] != arrival) {
      bool found = false;
      int bestFrom = 0, bestPhase = 1, bestMinutes = 0;
      for (const auto& [a, walk] : AllWalks()) {
        if (walk.to != to) continue;
        for (int q = 1; q >= 0; --q) {
          if (PhaseAt(q, to) != 1) continue;
          const long long reached = ride[q][static_cast<size_t>(k)][static_cast<size_t>(a)];
          if (reached == kNever || reached + walk.minutes != arrival) continue;
          if (!found || a < bestFrom) {
            found = true;
            bestFrom = a;
            bestPhase = q;
            bestMinutes = walk.minutes;
          }
        }
      }
      if (!found) return -1;
      minute = arrival - bestMinutes;
      // A walk leg holds its minutes and its starting minute; its day is left at 0.
      parts.push_back(Leg{kWalkLine, bestFrom, to, 0, bestMinutes, minute});
      p = bestPhase;
      station = bestFrom;
    }
    for (;;) {
      Leg leg{};
      int boardPhase = 0;
      long long departure = 0;
      if (!RebuildRide(p, k, station, minute, leg, boardPhase, departure)) return -1;
      parts.push_back(leg);
      --k;
      const int board = leg.boardStation;
      if (k == 0) {
        // Same test as the first-ride rule in RebuildRide, so the origin case chosen there is
        // found again here.
        if (board == from && boardPhase == p0 && start <= departure) break;
        bool walked = false;
        for (const auto& [a, walk] : AllWalks()) {
          if (a != from || walk.to != board || PhaseAt(p0, board) != boardPhase) continue;
          if (start + walk.minutes > departure) continue;
          parts.push_back(Leg{kWalkLine, from, board, 0, walk.minutes, departure - walk.minutes});
          walked = true;
          break;
        }
        if (!walked) return -1;
        break;
      }
      // Changing at the boarding station is preferred when a ride with at most k rides reached it
      // in the boarding phase early enough, counting the change time.
      const long long byRide = ride[boardPhase][static_cast<size_t>(k)][static_cast<size_t>(board)];
      if (byRide != kNever && byRide + Change(board) <= departure) {
        p = boardPhase;
        station = board;
        minute = byRide;
        continue;
      }
      bool found = false;
      std::tuple<long long, int, int> bestKey;
      int bestFrom = 0, bestPhase = 0, bestMinutes = 0;
      long long bestArrival = 0;
      for (const auto& [a, walk] : AllWalks()) {
        if (walk.to != board) continue;
        for (int q = 0; q < 2; ++q) {
          if (PhaseAt(q, board) != boardPhase) continue;
          const long long reached = ride[q][static_cast<size_t>(k)][static_cast<size_t>(a)];
          if (reached == kNever || reached + walk.minutes > departure) continue;
          // Ties go to the earliest arrival after the walk, then the lowest station, then the same
          // phase.
          const auto key = std::make_tuple(reached + walk.minutes, a, q == boardPhase ? 0 : 1);
          if (found && !(key < bestKey)) continue;
          found = true;
          bestKey = key;
          bestFrom = a;
          bestPhase = q;
          bestMinutes = walk.minutes;
          bestArrival = reached;
        }
      }
      if (!found) return -1;
      // The walk starts at the ride's arrival; no change time applies before a walk.
      parts.push_back(Leg{kWalkLine, bestFrom, board, 0, bestMinutes, bestArrival});
      p = bestPhase;
      station = bestFrom;
      minute = bestArrival;
    }
    std::reverse(parts.begin(), parts.end());
    std::copy(parts.begin(), parts.end(), legs);
    return static_cast<int>(parts.size());
  }
};

// Minutes of 1440 or more print as hours past 24; for example 1505 gives "25:05".
void AppendClock(std::string& out, const char* attribute, long long minutes) {
  char text[64];
  std::snprintf(text, sizeof text, " %s=\"%02lld:%02lld\"", attribute, minutes / 60, minutes % 60);
  out += text;
}

}  // namespace

int OracleFindDatedConnection(const ConnectionQuery& query, int64_t start, const CTimetable& timetable, Leg* legs) {
  // K counts rides: 10 transfers or more allow 11 rides. p0 is 0 only when a via station is given.
  if (query.transfers < 0) return -1;
  Model model{timetable, timetable.m_calendar, query.from, query.to, query.via,
              std::min(query.transfers, 10) + 1, query.via >= 0 ? 0 : 1, start, {}, {}, {}};
  model.Compute();
  long long best = kNever;
  int bestRound = 0;
  // The strict comparison keeps the smallest round among equal arrivals, so the fewest rides win.
  for (int k = 1; k <= model.K; ++k) {
    const long long arrival = model.Destination(k);
    if (arrival < best) {
      best = arrival;
      bestRound = k;
    }
  }
  if (bestRound == 0) return -1;
  return model.Rebuild(bestRound, best, legs);
}

std::string OracleDatedConnectionList(const CTimetable& timetable, const ConnectionQuery& query, int connections) {
  const CCalendar& c = timetable.m_calendar;
  const CTimeZone& zone = c.zones[static_cast<size_t>(c.queryZone)].zone;
  std::string out = "<Spojeni>\r\n";
  long long start = zone.UtcMinute(query.date, query.minute);
  std::vector<std::pair<int, int>> firstRides;
  Leg legs[64];
  const auto utcOf = [&](const Leg& leg, int time) {
    const ServiceDays& service = c.services[static_cast<size_t>(c.lineService[static_cast<size_t>(leg.line)])];
    // leg.day is absolute, so firstDay is taken off to index the zone's references.
    return static_cast<long long>(c.zones[static_cast<size_t>(service.zone)].reference[static_cast<size_t>(leg.day - c.firstDay)]) + time;
  };
  // Each pass searches from one minute after the previous connection left, so the departures only
  // grow. The list stops when a search finds nothing, when the first ride, as a line and day,
  // comes up again, or after 1441 connections.
  for (int listed = 0; listed < std::min(connections, 1441); ++listed) {
    const int n = OracleFindDatedConnection(query, start, timetable, legs);
    if (n < 0) break;
    // Rebuild follows a walk from the origin with a ride, so legs[1] is then a ride.
    const Leg& firstRide = legs[0].line == kWalkLine ? legs[1] : legs[0];
    if (std::find(firstRides.begin(), firstRides.end(), std::make_pair(firstRide.line, firstRide.day)) != firstRides.end()) break;
    firstRides.push_back({firstRide.line, firstRide.day});
    long long leaves = legs[0].start;
    if (legs[0].line != kWalkLine) {
      const std::vector<Stop>& stops = timetable.m_lines[static_cast<size_t>(legs[0].line)].stops;
      leaves = utcOf(legs[0], stops[static_cast<size_t>(legs[0].boardStop)].departure);
    }
    // Times are written relative to midnight of this local date: a time just past the next
    // midnight, such as 00:10, becomes minute 1450 and prints as 24:10.
    const int date = zone.LocalOf(leaves).day;
    const auto local = [&](long long utc) {
      const CTimeZone::Local at = zone.LocalOf(utc);
      return static_cast<long long>(at.day - date) * 1440 + at.minute;
    };
    out += "  <Spoj datum=\"" + FormatDay(date) + "\">\r\n";
    for (int j = 0; j < n; ++j) {
      const Leg& leg = legs[j];
      if (leg.line == kWalkLine) {
        out += "    <Presun minut=\"" + std::to_string(leg.minutes) + "\">\r\n";
        out += "      <Stanice";
        AppendClock(out, "odjezd", local(leg.start));
        out += ">" + timetable.m_stationNames[static_cast<size_t>(leg.boardStation)] + "</Stanice>\r\n";
        out += "      <Stanice";
        AppendClock(out, "prijezd", local(leg.start + leg.minutes));
        out += ">" + timetable.m_stationNames[static_cast<size_t>(leg.alightStation)] + "</Stanice>\r\n";
        out += "    </Presun>\r\n";
        continue;
      }
      out += "    <Linka cislo=\"" + timetable.m_lineNames[static_cast<size_t>(leg.line)] + "\">\r\n";
      const std::vector<Stop>& stops = timetable.m_lines[static_cast<size_t>(leg.line)].stops;
      for (size_t k = static_cast<size_t>(leg.boardStop); k <= static_cast<size_t>(leg.alightStop); ++k) {
        out += "      <Stanice";
        // A vehicle that arrives where the connection boards it before midnight of the connection's
        // date has that arrival left out: it is no time of the rider's day.
        if (stops[k].arrival >= 0 && local(utcOf(leg, stops[k].arrival)) >= 0) {
          AppendClock(out, "prijezd", local(utcOf(leg, stops[k].arrival)));
        }
        if (stops[k].departure >= 0) AppendClock(out, "odjezd", local(utcOf(leg, stops[k].departure)));
        out += ">" + timetable.m_stationNames[static_cast<size_t>(stops[k].station)] + "</Stanice>\r\n";
      }
      for (const std::string& note : timetable.m_lines[static_cast<size_t>(leg.line)].notes) {
        out += "      <Poznamka>" + note + "</Poznamka>\r\n";
      }
      out += "    </Linka>\r\n";
    }
    out += "  </Spoj>\r\n";
    start = leaves + 1;
  }
  out += "</Spojeni>\r\n";
  return out;
}
