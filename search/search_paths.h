// search/search_paths.h
//
// The two ways FindConnection answers for a timetable of the file format. Both take its query
// (transfers not negative; the date is not looked at) and give its result.
//
// The every-day search is the dated search (dated_search.cpp) over the timetable taken as one
// service on every day (timetable/calendar.h), with the file format's rules: the rounds end two
// rounds after the destination was last reached earlier, and among rides that arrive alike the
// one riding every departure meets first is listed. It yields the earliest arrivals of riding
// every departure. What it leaves out are the ride marks: a line ridden in a phase on day x is not
// ridden again in that phase from a departure on day x + 2 or later. They only ever skip rides
// that begin two days or more after the requested departure, so they cannot change an answer that
// arrives before that; the every-day search answers kUndecided where they might. A timetable
// whose times go back along a line (by more than a day at once) has no days, and every query
// goes the exact way.
//
// The exact search rides every departure of every reached station with the ride marks, step by
// step; it answers everything, slowly.
#pragma once

#include "search/leg.h"
#include "search/query.h"

class CTimetable;

constexpr int kUndecided = -2;

int FindEveryDayConnection(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs);

int FindConnectionExact(const ConnectionQuery& query, const CTimetable& timetable, Leg* legs);
