// search/search_paths.h
//
// The two ways FindConnection answers for a timetable of the file format. Both take its query
// (transfers not negative; the date is not looked at) and give its result.
//
// The pattern search sweeps route patterns (timetable/route_patterns.h) the way route planners do:
// in each round only the earliest run of a pattern that can be caught counts. It yields the same
// earliest arrivals as riding every departure, and the legs it returns are rebuilt with the same
// choice among equal arrivals. What it leaves out are the ride marks: a line ridden in a phase on
// day x is not ridden again in that phase from a departure on day x + 2 or later. They only ever
// skip rides that begin two days or more after the requested departure, so they cannot change an
// answer that arrives before that; the pattern search answers kUndecided where they might.
//
// The exact search rides every departure of every reached station with the ride marks, step by
// step; it answers everything, slowly.
#pragma once

#include "search/leg.h"
#include "search/query.h"

class CTimetable;

constexpr int kUndecided = -2;

int FindConnectionByPatterns(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs);

int FindConnectionExact(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs);
