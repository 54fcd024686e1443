// tests/search/dated_oracle.h
#pragma once

#include <cstdint>
#include <string>

#include "search/leg.h"
#include "search/query.h"

class CTimetable;

// A plain, step-by-step model of the search of a dated timetable, kept apart from the product so
// that the two can be compared answer for answer. Every table is made afresh for every round,
// every line is tried from every stop where it can be boarded, on the first of its days that can
// be caught there; labels are the earliest arrivals with at most k rides, per phase (before and
// after the via station). The parts of the answer are rebuilt by the rule the product states
// (search/dated_search.cpp), by trying every line, stop and day; each ride's passages as
// OracleRidePassages (oracle_search.h) settles them.
int OracleFindDatedConnection(const ConnectionQuery& query, int64_t start, const CTimetable& timetable, Leg* legs);

// The bytes of a dated connection list as the server sends them: the body, then CR LF.
std::string OracleDatedConnectionList(const CTimetable& timetable, const ConnectionQuery& query, int connections);
