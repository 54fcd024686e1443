// timetable/route_patterns.cpp
#include "timetable/route_patterns.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <numeric>

#include "timetable/minutes.h"
#include "timetable/helper_thread.h"
#include "timetable/timetable.h"

namespace {

// A run that fits none of this many of its group's latest patterns starts a pattern of its own:
// every pattern stays free of overtaking either way, this only bounds the work on odd files.
constexpr size_t kPatternsTried = 16;
// Normalised times stay below this, so that eleven rides of a search stay in 32-bit minutes; a
// file whose runs go on for longer (years) is searched without the patterns.
constexpr int64_t kLongestNormalised = int64_t{1} << 24;
// From this many stops on, two threads build the patterns.
constexpr size_t kParallelStops = 200000;

// One run's normalised times at one position.
struct Times {
  int32_t arrival;
  int32_t departure;
};

// The flags of every stop of one line: timed, and boardable where a departure of the station's
// list boards (the first stop of the line at that station leaving at that minute of day).
void LineFlags(const std::vector<Stop>& stops, std::vector<int32_t>& seenInLine, int32_t lineIndex,
               uint8_t* flags) {
  for (size_t k = 0; k < stops.size(); ++k) {
    const Stop& stop = stops[k];
    uint8_t flag = (stop.arrival >= 0 || stop.departure >= 0) ? CRoutePatterns::kTimed : 0;
    if (stop.departure >= 0) {
      bool first = true;
      if (seenInLine[stop.station] == lineIndex) {  // calls here twice: rare, look back
        for (size_t earlier = 0; earlier < k && first; ++earlier) {
          first = !(stops[earlier].station == stop.station && stops[earlier].departure >= 0 &&
                    stops[earlier].departure % kMinutesPerDay == stop.departure % kMinutesPerDay);
        }
      }
      if (first) flag |= CRoutePatterns::kBoardable;
    }
    seenInLine[stop.station] = lineIndex;
    flags[k] = flag;
  }
}

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash * 0xff51afd7ed558ccdULL;
}

// Normalised times of one run from its first boardable stop `first`, reckoned as a ride does:
// a time lower than the reference (the latest time so far) means that midnight passed. Stops
// before `first` are never boarded nor reached and get zeros. Returns false when the times go back
// somewhere (a stop written at 30:00 followed by one at 0:10 counts as 24:10), or the run goes on
// for years.
bool Normalise(const std::vector<Stop>& stops, size_t first, Times* times) {
  for (size_t k = 0; k < first; ++k) times[k] = {0, 0};
  int32_t reference = stops[first].departure;
  int64_t offset = 0;
  int32_t latest = reference;
  times[first] = {reference, reference};
  bool monotone = true;
  for (size_t k = first + 1; k < stops.size(); ++k) {
    const Stop& stop = stops[k];
    const int32_t arrival = stop.arrival;
    const int32_t departure = stop.departure;
    if (arrival < 0 && departure < 0) {
      times[k] = {0, 0};
      continue;
    }
    const int32_t time = arrival >= 0 ? arrival : departure;
    if (time < reference) {
      reference = time;
      offset += kMinutesPerDay;
    }
    // Every stop time is below this plus a day: the run's times stay below kLongestNormalised.
    if (offset + std::max(time, departure) + 2 * kMinutesPerDay >= kLongestNormalised) {
      for (; k < stops.size(); ++k) times[k] = {0, 0};
      return false;
    }
    times[k].arrival = static_cast<int32_t>(time + offset);
    if (times[k].arrival < latest) monotone = false;
    latest = times[k].arrival;
    if (departure >= 0) {
      if (departure < reference) offset += kMinutesPerDay;
      reference = departure;
      times[k].departure = static_cast<int32_t>(departure + offset);
      if (times[k].departure < latest) monotone = false;
      latest = times[k].departure;
    } else {
      reference = time;
      times[k].departure = times[k].arrival;
    }
  }
  return monotone;
}

// Whether run `a` is nowhere later than run `b` shifted by `shift` minutes.
bool NotLater(const Times* a, const Times* b, int32_t shift, const uint8_t* flags, size_t first, size_t count) {
  for (size_t k = first; k < count; ++k) {
    if ((flags[k] & CRoutePatterns::kTimed) && a[k].arrival > b[k].arrival + shift) return false;
    if ((flags[k] & CRoutePatterns::kBoardable) && a[k].departure > b[k].departure + shift) return false;
  }
  return true;
}

struct Keyed {
  uint64_t hash;  // of the stations and flags of every stop
  int32_t line;
};

// Runs `first` here and `second` on a helper thread when `parallel` (here too when no thread can
// be started), else one after the other. An exception of either is thrown here once both have
// ended.
template <typename First, typename Second>
void RunBoth(bool parallel, First first, Second second) {
  if (!parallel) {
    first();
    second();
    return;
  }
  CHelperThread helper(second);
  try {
    first();
  } catch (...) {
    helper.Join();  // the helper's own failure, if any, is thrown in place of this one
    throw;
  }
  helper.Join();
}

// The lines of one stretch of `keyed` (whole groups of one hash) made into patterns, appended to
// `out`. `flags` and `flagStart` are every line's stop flags.
void MakePatterns(const CTimetable& timetable, const std::vector<uint8_t>& flags, const std::vector<uint64_t>& flagStart,
                  const Keyed* keyedBegin, const Keyed* keyedEnd, CRoutePatterns& out) {
  using Pattern = CRoutePatterns::Pattern;
  constexpr uint8_t kBoardable = CRoutePatterns::kBoardable;
  constexpr int kFlagBits = CRoutePatterns::kFlagBits;
  auto sameRoute = [&](int32_t a, int32_t b) {
    const std::vector<Stop>& x = timetable.m_lines[a].stops;
    const std::vector<Stop>& y = timetable.m_lines[b].stops;
    if (x.size() != y.size()) return false;
    if (std::memcmp(flags.data() + flagStart[a], flags.data() + flagStart[b], x.size()) != 0) return false;
    for (size_t k = 0; k < x.size(); ++k) {
      if (x[k].station != y[k].station) return false;
    }
    return true;
  };
  std::vector<int32_t> group;
  std::vector<int32_t> rest;
  std::vector<Times> groupTimes;
  std::vector<uint32_t> order;
  std::vector<std::vector<uint32_t>> chains;
  const size_t keyedCount = static_cast<size_t>(keyedEnd - keyedBegin);
  const Keyed* keyed = keyedBegin;
  for (size_t begin = 0; begin < keyedCount;) {
    size_t end = begin;
    while (end < keyedCount && keyed[end].hash == keyed[begin].hash) ++end;
    rest.clear();
    for (size_t k = begin; k < end; ++k) rest.push_back(keyed[k].line);
    begin = end;
    // Lines of one hash, split into groups of the same route.
    while (!rest.empty()) {
      group.clear();
      const int32_t model = rest.front();
      size_t kept = 0;
      for (int32_t line : rest) {
        if (sameRoute(model, line)) {
          group.push_back(line);
        } else {
          rest[kept++] = line;
        }
      }
      rest.resize(kept);

      const std::vector<Stop>& modelStops = timetable.m_lines[model].stops;
      const size_t count = modelStops.size();
      const uint8_t* routeFlags = flags.data() + flagStart[model];
      size_t first = 0;
      while (!(routeFlags[first] & kBoardable)) ++first;
      groupTimes.resize(group.size() * count);
      for (size_t run = 0; run < group.size(); ++run) {
        if (!Normalise(timetable.m_lines[group[run]].stops, first, groupTimes.data() + run * count)) {
          out.monotone = false;
        }
      }
      auto runTimes = [&](uint32_t run) { return groupTimes.data() + static_cast<size_t>(run) * count; };
      order.resize(group.size());
      std::iota(order.begin(), order.end(), 0u);
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Times* x = runTimes(a);
        const Times* y = runTimes(b);
        for (size_t k = first; k < count; ++k) {
          if (x[k].departure != y[k].departure) return x[k].departure < y[k].departure;
          if (x[k].arrival != y[k].arrival) return x[k].arrival < y[k].arrival;
        }
        return group[a] < group[b];
      });
      // Each run joins the first pattern it neither overtakes nor is overtaken in, counting the
      // pattern's first run again one day later.
      chains.clear();
      for (uint32_t run : order) {
        bool placed = false;
        const size_t tried = std::min(chains.size(), kPatternsTried);
        for (size_t c = chains.size() - tried; c < chains.size() && !placed; ++c) {
          std::vector<uint32_t>& chain = chains[c];
          if (NotLater(runTimes(chain.back()), runTimes(run), 0, routeFlags, first, count) &&
              NotLater(runTimes(run), runTimes(chain.front()), kMinutesPerDay, routeFlags, first, count)) {
            chain.push_back(run);
            placed = true;
          }
        }
        if (!placed) chains.push_back({run});
      }
      for (const std::vector<uint32_t>& chain : chains) {
        // The base lies a day before the earliest time, so that the last run a day earlier fits.
        int64_t earliest = INT64_MAX;
        int64_t latest = INT64_MIN;
        for (uint32_t run : chain) {
          for (size_t k = first; k < count; ++k) {
            earliest = std::min<int64_t>({earliest, runTimes(run)[k].arrival, runTimes(run)[k].departure});
            latest = std::max<int64_t>({latest, runTimes(run)[k].arrival, runTimes(run)[k].departure});
          }
        }
        const int64_t base = earliest - kMinutesPerDay;
        if (latest - base > UINT16_MAX) out.monotone = false;
        auto kept = [&](int32_t time) { return static_cast<uint16_t>(std::clamp<int64_t>(time - base, 0, UINT16_MAX)); };
        Pattern pattern{};
        pattern.firstPosition = static_cast<uint32_t>(out.stops.size());
        pattern.positionCount = static_cast<uint32_t>(count);
        pattern.firstRun = static_cast<uint32_t>(out.runLines.size());
        pattern.runCount = static_cast<uint32_t>(chain.size());
        pattern.firstTime = out.runStops.size();
        pattern.base = static_cast<int32_t>(base);
        for (size_t k = 0; k < count; ++k) {
          out.stops.push_back(static_cast<uint32_t>(modelStops[k].station) << kFlagBits | routeFlags[k]);
        }
        for (size_t c = 0; c < chain.size(); ++c) {
          out.runLines.push_back(group[chain[c]]);
          const Times* times = runTimes(chain[c]);
          const Times* previous = runTimes(chain[c > 0 ? c - 1 : chain.size() - 1]);
          const int32_t shift = c > 0 ? 0 : kMinutesPerDay;
          for (size_t k = 0; k < count; ++k) {
            if (k < first) {
              out.runStops.push_back({0, 0, 0});
            } else {
              out.runStops.push_back({kept(times[k].arrival), kept(times[k].departure), kept(previous[k].departure - shift)});
            }
          }
        }
        for (size_t k = 0; k < count; ++k) {
          for (uint32_t run : chain) out.departures.push_back(k < first ? 0 : kept(runTimes(run)[k].departure));
        }
        out.patterns.push_back(pattern);
      }
    }
  }

}

}  // namespace

void CRoutePatterns::Build(const CTimetable& timetable) {
  *this = CRoutePatterns();
  const size_t lineCount = timetable.m_lines.size();
  const size_t stationCount = timetable.m_stations.size();

  // Flags of every stop, line after line, and each line's signature.
  std::vector<uint64_t> flagStart(lineCount + 1, 0);
  for (size_t line = 0; line < lineCount; ++line) flagStart[line + 1] = flagStart[line] + timetable.m_lines[line].stops.size();
  std::vector<uint8_t> flags(flagStart[lineCount]);
  // Large timetables are worked on by two threads, each on one half.
  const bool parallel = flags.size() >= kParallelStops;
  auto flagLines = [&](size_t begin, size_t end, std::vector<Keyed>& keyed) {
    std::vector<int32_t> seenInLine(stationCount, -1);
    keyed.reserve(end - begin);
    for (size_t line = begin; line < end; ++line) {
      const std::vector<Stop>& lineStops = timetable.m_lines[line].stops;
      uint8_t* lineFlags = flags.data() + flagStart[line];
      LineFlags(lineStops, seenInLine, static_cast<int32_t>(line), lineFlags);
      // A line that cannot be boarded anywhere before a timed stop gives no ride: no pattern.
      size_t first = 0;
      while (first < lineStops.size() && !(lineFlags[first] & kBoardable)) ++first;
      bool rides = false;
      for (size_t k = first + 1; k < lineStops.size() && !rides; ++k) rides = lineFlags[k] & kTimed;
      if (!rides) continue;
      uint64_t hash = Mix(0, lineStops.size());
      for (size_t k = 0; k < lineStops.size(); ++k) hash = Mix(hash, (static_cast<uint64_t>(lineStops[k].station) << 2) | lineFlags[k]);
      keyed.push_back({hash, static_cast<int32_t>(line)});
    }
  };
  std::vector<Keyed> keyed;
  std::vector<Keyed> secondKeyed;
  RunBoth(parallel, [&] { flagLines(0, lineCount / 2, keyed); }, [&] { flagLines(lineCount / 2, lineCount, secondKeyed); });
  keyed.insert(keyed.end(), secondKeyed.begin(), secondKeyed.end());
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.line < b.line;
  });

  // Lines of one hash stay on one side.
  size_t middle = keyed.size() / 2;
  while (middle > 0 && middle < keyed.size() && keyed[middle].hash == keyed[middle - 1].hash) ++middle;
  runStops.reserve(flags.size());
  departures.reserve(flags.size());
  CRoutePatterns second;
  RunBoth(
      parallel, [&] { MakePatterns(timetable, flags, flagStart, keyed.data(), keyed.data() + middle, *this); },
      [&] { MakePatterns(timetable, flags, flagStart, keyed.data() + middle, keyed.data() + keyed.size(), second); });
  Append(second);

  // Per station: where it is boarded and where rides reach it.
  boardStart.assign(stationCount + 1, 0);
  reachStart.assign(stationCount + 1, 0);
  for (const Pattern& pattern : patterns) {
    for (uint32_t k = 0; k < pattern.positionCount; ++k) {
      const uint32_t station = stops[pattern.firstPosition + k] >> kFlagBits;
      const uint32_t flag = stops[pattern.firstPosition + k];
      boardStart[station + 1] += (flag & kBoardable) != 0;
      reachStart[station + 1] += (flag & kTimed) != 0;
    }
  }
  for (size_t s = 0; s < stationCount; ++s) {
    boardStart[s + 1] += boardStart[s];
    reachStart[s + 1] += reachStart[s];
  }
  boardPlaces.resize(boardStart[stationCount]);
  reachPlaces.resize(reachStart[stationCount]);
  std::vector<uint32_t> boardFill(boardStart.begin(), boardStart.end() - 1);
  std::vector<uint32_t> reachFill(reachStart.begin(), reachStart.end() - 1);
  for (uint32_t p = 0; p < patterns.size(); ++p) {
    const Pattern& pattern = patterns[p];
    for (uint32_t k = 0; k < pattern.positionCount; ++k) {
      const uint32_t station = stops[pattern.firstPosition + k] >> kFlagBits;
      const uint32_t flag = stops[pattern.firstPosition + k];
      if (flag & kBoardable) boardPlaces[boardFill[station]++] = {p, k};
      if (flag & kTimed) reachPlaces[reachFill[station]++] = {p, k};
    }
  }
  runStops.shrink_to_fit();
  departures.shrink_to_fit();
  BuildHops(stationCount);
  if (stationCount <= kMostTabledStations) BuildFewest(stationCount);
}

void CRoutePatterns::Append(const CRoutePatterns& other) {
  const uint32_t positionOffset = static_cast<uint32_t>(stops.size());
  const uint32_t runOffset = static_cast<uint32_t>(runLines.size());
  const uint64_t timeOffset = runStops.size();
  for (Pattern pattern : other.patterns) {
    pattern.firstPosition += positionOffset;
    pattern.firstRun += runOffset;
    pattern.firstTime += timeOffset;
    patterns.push_back(pattern);
  }
  stops.insert(stops.end(), other.stops.begin(), other.stops.end());
  runLines.insert(runLines.end(), other.runLines.begin(), other.runLines.end());
  runStops.insert(runStops.end(), other.runStops.begin(), other.runStops.end());
  departures.insert(departures.end(), other.departures.begin(), other.departures.end());
  monotone = monotone && other.monotone;
}

void CRoutePatterns::BuildFewest(size_t stationCount) {
  fewest.assign(stationCount * stationCount, kNoWay);
  std::vector<uint64_t> heap;  // (minutes << 32 | station), smallest first
  for (size_t to = 0; to < stationCount; ++to) {
    uint16_t* row = fewest.data() + to * stationCount;
    row[to] = 0;
    heap.assign(1, to);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      const uint32_t station = static_cast<uint32_t>(heap.back());
      const uint32_t minutes = static_cast<uint32_t>(heap.back() >> 32);
      heap.pop_back();
      if (minutes != row[station]) continue;
      for (uint32_t k = hopStart[station]; k < hopStart[station + 1]; ++k) {
        // Capped below kNoWay: a smaller bound is still a bound.
        const uint32_t through = std::min<uint32_t>(minutes + static_cast<uint32_t>(hops[k].minutes), kNoWay - 1);
        if (through >= row[hops[k].from]) continue;
        row[hops[k].from] = static_cast<uint16_t>(through);
        heap.push_back(static_cast<uint64_t>(through) << 32 | static_cast<uint32_t>(hops[k].from));
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      }
    }
  }
}

void CRoutePatterns::BuildHops(size_t stationCount) {
  struct Edge {
    int32_t to;
    int32_t from;
    int32_t minutes;
  };
  std::vector<Edge> edges;
  for (const Pattern& pattern : patterns) {
    int64_t previous = -1;  // the last timed position from the first boardable one on
    for (uint32_t k = 0; k < pattern.positionCount; ++k) {
      const uint32_t stop = stops[pattern.firstPosition + k];
      if (previous < 0 && !(stop & kBoardable)) continue;
      if (!(stop & kTimed)) continue;
      if (previous >= 0) {
        const uint32_t from = static_cast<uint32_t>(previous);
        int32_t quickest = INT32_MAX;
        for (uint32_t run = 0; run < pattern.runCount; ++run) {
          const RunStop* times = RunStops(pattern, run);
          quickest = std::min(quickest, int32_t{times[k].arrival} - int32_t{times[from].departure});
        }
        edges.push_back({static_cast<int32_t>(stop >> kFlagBits),
                         static_cast<int32_t>(stops[pattern.firstPosition + from] >> kFlagBits), std::max(quickest, 0)});
      }
      previous = k;
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.to != b.to ? a.to < b.to : a.from != b.from ? a.from < b.from : a.minutes < b.minutes;
  });
  hopStart.assign(stationCount + 1, 0);
  hops.clear();
  for (size_t k = 0; k < edges.size(); ++k) {
    if (k > 0 && edges[k].to == edges[k - 1].to && edges[k].from == edges[k - 1].from) continue;
    if (edges[k].from == edges[k].to) continue;
    hops.push_back({edges[k].from, edges[k].minutes});
    ++hopStart[edges[k].to + 1];
  }
  for (size_t s = 0; s < stationCount; ++s) hopStart[s + 1] += hopStart[s];
  hops.shrink_to_fit();

  // Networks: union-find over the hops, each named by its smallest station.
  network.resize(stationCount);
  std::iota(network.begin(), network.end(), 0);
  auto root = [&](int32_t station) {
    while (network[station] != station) station = network[station] = network[network[station]];
    return station;
  };
  for (size_t to = 0; to < stationCount; ++to) {
    for (uint32_t k = hopStart[to]; k < hopStart[to + 1]; ++k) {
      const int32_t a = root(static_cast<int32_t>(to));
      const int32_t b = root(hops[k].from);
      if (a != b) network[std::max(a, b)] = std::min(a, b);
    }
  }
  for (size_t s = 0; s < stationCount; ++s) network[s] = root(static_cast<int32_t>(s));
}
