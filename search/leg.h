// search/leg.h
#pragma once

#include <cstdint>

// One ride of a found connection: board `line` at `boardStation`, leave it at `alightStation`.
// Indexes are 32-bit: a large timetable has more lines than 16 bits can number.
struct Leg {
  int32_t line;
  int32_t boardStation;
  int32_t alightStation;
};
