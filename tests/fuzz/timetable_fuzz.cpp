// tests/fuzz/timetable_fuzz.cpp
//
// The timetable reader on arbitrary file bytes: it must return a text with an empty store, or a
// store that keeps every invariant its readers rely on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/timetable/timetable_invariants.h"
#include "timetable/timetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CTimetable timetable;
  std::string error = timetable.LoadFromBytes(reinterpret_cast<const char*>(data), size);
  std::string broken;
  if (!error.empty()) {
    if (!timetable.m_stationNames.empty() || !timetable.m_stationIndex.empty() || !timetable.m_stations.empty() ||
        !timetable.m_lineNames.empty() || !timetable.m_lineIndex.empty() || !timetable.m_lines.empty()) {
      broken = "store not empty after a failed load";
    }
  } else {
    broken = CheckTimetableInvariants(timetable);
  }
  if (!broken.empty()) {
    std::fprintf(stderr, "timetable invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
