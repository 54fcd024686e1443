// tests/search/oracle_search.cpp
#include "tests/search/oracle_search.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "timetable/timetable.h"

namespace {

// Holds one slot's best arrival at a station: the absolute minute counted from the start day, and
// the line and station of the ride that reached it. backStep is 0, or R when that ride crossed
// from the before-via rows to the after-via rows, and board is the stop index where it was
// boarded.
struct Label {
  long long minute = -1;  // -1: unreached
  long long line = -1;
  long long boardStation = -1;
  long long backStep = -1;
  long long board = -1;  // the stop of the line where the ride was boarded
};

// Rounds toward minus infinity, so FloorDiv(-1, 1440) is -1 where plain division gives 0.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// slots has 2R rows. Rows below R hold labels before the via is passed, rows from R on hold labels
// after it or with no via, and the row within each half counts rides. marks[phase][line] lasts
// across all rounds and holds one more than the last boarding day, with 0 meaning never boarded.
struct Search {
  const CTimetable& timetable;
  int R;
  int via;
  std::vector<std::vector<Label>> slots;
  std::vector<std::vector<long long>> marks;  // [phase][line]

  // Builds row t from row t - 1, skipping a station that an earlier row of the same phase reached
  // no later, since its rides were already tried from there.
  void Expand(int t) {
    const int p = t < R ? 0 : 1;
    const int stationCount = static_cast<int>(timetable.m_stations.size());
    for (int s = 0; s < stationCount; ++s) {
      const Label& here = slots[t - 1][s];
      if (here.minute == -1) continue;
      const long long m = here.minute;
      bool dominated = false;
      for (int l = p * R; l <= t - 2; ++l) {
        if (slots[l][s].minute != -1 && slots[l][s].minute <= m) dominated = true;
      }
      if (dominated) continue;
      const long long d = FloorDiv(m, 1440);
      const long long tau = m - d * 1440;
      const std::vector<Departure>& departures = timetable.m_stations[s].departures;
      for (int k = static_cast<int>(departures.size()) - 1; k >= 0; --k) {
        const int L = departures[k].line;
        const long long mu = departures[k].minute;
        // Departures are tried from the end of the list back. The boarding day is d when the
        // departure is not before tau, else d + 1, so tau 500 with a 480 departure boards on day d
        // + 1.
        const long long delta = mu >= tau ? d : d + 1;
        long long& mark = marks[p][L];
        // A line boarded in this phase two or more days before delta is skipped. After a day-0
        // boarding the mark is 1: a day-1 boarding passes, while a day-2 boarding is skipped.
        if (mark != 0 && mark < delta) continue;
        mark = delta + 1;
        const std::vector<Stop>& stops = timetable.m_lines[L].stops;
        int board = -1;
        for (int j = 0; j < static_cast<int>(stops.size()); ++j) {
          if (stops[j].station == s && stops[j].departure != -1 && stops[j].departure % 1440 == mu) {
            board = j;
            break;
          }
        }
        if (board == -1) continue;
        long long r = stops[board].departure;
        // o turns raw stop times into absolute minutes. A 24:10 departure is raw 1450, so o is
        // delta*1440 - 1440 and the boarding lands on minute 10 of day delta.
        long long o = delta * 1440 - 1440 * (r / 1440);
        long long b = 0;
        for (int j = board + 1; j < static_cast<int>(stops.size()); ++j) {
          const Stop& stop = stops[j];
          // Passing the via in phase 0 sends this stop and every later one to row t + R. The check
          // runs before timeless stops are skipped, so such a stop still counts as the via.
          if (t < R && stop.station == via) b = R;
          if (stop.arrival == -1 && stop.departure == -1) continue;
          const long long a = stop.arrival != -1 ? stop.arrival : stop.departure;
          // A raw time below the previous one means midnight was crossed, as with 23:00 after
          // 23:30. A departure below the stop's own arrival adds one more day.
          if (a < r) {
            r = a;
            o += 1440;
          }
          const long long A = a + o;
          Label& label = slots[t + b][stop.station];
          // Only a strictly earlier minute replaces a label, so on a tie the first ride tried
          // stays.
          if (label.minute == -1 || label.minute > A) label = {A, L, s, b, board};
          if (stop.departure != -1 && stop.departure < r) o += 1440;
          r = stop.departure != -1 ? stop.departure : a;
        }
      }
    }
  }
};

void AppendTime(std::string& out, const char* format, int minutes) {
  char text[64];
  std::snprintf(text, sizeof text, format, minutes / 60, minutes % 60);
  out += text;
}

}  // namespace

int OracleFindConnection(int from, int via, int to, int departure, int transfers, const CTimetable& timetable,
                         Leg* legs) {
  if (transfers < 0) return -1;
  // Row 0 of each half is the start and rows 1 to R - 1 hold rides. Transfers 10 and transfers
  // 1000 both give R = 12, so eleven rides at most.
  const int R = std::min(transfers, 10) + 2;
  Search search{timetable, R, via, {}, {}};
  search.slots.assign(2 * R, std::vector<Label>(timetable.m_stations.size()));
  search.marks.assign(2, std::vector<long long>(timetable.m_lines.size(), 0));
  // With a via, the origin starts in phase 0, so starting at a via origin never counts as passing
  // it.
  const int start = via != -1 ? 0 : R;
  search.slots[start][from].minute = departure;

  long long best = -1;
  int bestSlot = -1;
  int stale = 0;
  for (int i = 1; i <= R - 1; ++i) {
    // Phase-0 rides that pass the via write into row R + i, the same row Expand(R + i) fills, so
    // the check below sees both kinds of ride.
    if (via != -1) search.Expand(i);
    search.Expand(R + i);
    const long long v = search.slots[R + i][to].minute;
    if (v != -1 && (bestSlot == -1 || v < best)) {
      best = v;
      bestSlot = R + i;
      stale = 0;
    } else {
      stale += 1;
    }
    // The loop stops after two rounds without improving the best arrival. Until something reaches
    // the destination, the rounds run up to R - 1.
    if (bestSlot != -1 && stale >= 2) break;
  }
  if (bestSlot == -1) return -1;
  const int n = bestSlot - R;
  int w = bestSlot;
  int current = to;
  for (int k = n - 1; k >= 0; --k) {
    const Label& label = search.slots[w][current];
    legs[k] = {static_cast<int32_t>(label.line), static_cast<int32_t>(label.boardStation), current};
    OracleRidePassages(timetable.m_lines[label.line].stops, static_cast<int>(label.board),
                       label.backStep != 0 ? via : -1, false, legs[k]);
    // Steps back one row, plus R when the ride crossed phases, to the row where that ride was
    // boarded.
    w = static_cast<int>(w - label.backStep - 1);
    current = static_cast<int>(label.boardStation);
  }
  return n;
}

void OracleRidePassages(const std::vector<Stop>& stops, int boarded, int mustPass, bool needsArrival, Leg& leg) {
  const int n = static_cast<int>(stops.size());
  const auto passesVia = [&](int after, int upTo) {
    if (mustPass == -1) return true;
    for (int m = after + 1; m <= upTo; ++m) {
      if (stops[m].station == mustPass) return true;
    }
    return false;
  };
  int alight = -1;
  // Scanning downward keeps the smallest leavable stop at the alighting station with the via in
  // between. With none found, the last stop is used and boarding stays put.
  for (int q = n - 1; q > boarded; --q) {
    const bool leavable = stops[q].arrival != -1 || (!needsArrival && stops[q].departure != -1);
    if (stops[q].station == leg.alightStation && leavable && passesVia(boarded, q)) alight = q;
  }
  int board = boarded;
  for (int b = boarded; b < alight; ++b) {
    if (stops[b].station == stops[boarded].station && stops[b].departure != -1 && passesVia(b, alight)) board = b;
  }
  leg.boardStop = board;
  leg.alightStop = alight != -1 ? alight : n - 1;
}

std::string OracleConnectionList(const CTimetable& timetable, int from, int to, int via, int departure, int transfers,
                                 int connections) {
  std::string out = "<Spojeni>\r\n";
  std::vector<Leg> legs(std::max(std::min(transfers, 10) + 1, 1));
  std::vector<int> firstLines;
  for (int c = 0; c < connections; ++c) {
    const int n = OracleFindConnection(from, via, to, departure, transfers, timetable, legs.data());
    if (n == -1) break;
    // The list ends at the first connection whose first line was already listed as a first line.
    if (std::count(firstLines.begin(), firstLines.end(), legs[0].line) > 0) break;
    firstLines.push_back(legs[0].line);
    out += "  <Spoj>\r\n";
    for (int j = 0; j < n; ++j) {
      const Leg& leg = legs[j];
      out += "    <Linka cislo=\"" + timetable.m_lineNames[leg.line] + "\">\r\n";
      const std::vector<Stop>& stops = timetable.m_lines[leg.line].stops;
      for (int k = leg.boardStop; k <= leg.alightStop; ++k) {
        out += "      <Stanice";
        if (stops[k].arrival != -1) AppendTime(out, " prijezd=\"%02d:%02d\"", stops[k].arrival);
        if (stops[k].departure != -1) AppendTime(out, " odjezd=\"%02d:%02d\"", stops[k].departure);
        out += ">" + timetable.m_stationNames[stops[k].station] + "</Stanice>\r\n";
      }
      // The next search starts a minute after the first ride's raw departure, wrapped to the day:
      // 23:59 gives 0, and 24:10 gives 11.
      if (j == 0) departure = (stops[leg.boardStop].departure + 1) % 1440;
      for (const std::string& note : timetable.m_lines[leg.line].notes) {
        out += "      <Poznamka>" + note + "</Poznamka>\r\n";
      }
      out += "    </Linka>\r\n";
    }
    out += "  </Spoj>\r\n";
  }
  out += "</Spojeni>\r\n";
  return out;
}
