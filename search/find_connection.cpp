// search/find_connection.cpp
#include "search/find_connection.h"

#include "search/search_paths.h"

int FindConnection(int from, int via, int to, int departure, int transfers, const CTimetable& timetable,
                   Leg* legs) {
  if (transfers < 0) return -1;
  const int legCount = FindConnectionByPatterns(from, via, to, departure, transfers, timetable, legs);
  if (legCount != kUndecided) return legCount;
  return FindConnectionExact(from, via, to, departure, transfers, timetable, legs);
}
