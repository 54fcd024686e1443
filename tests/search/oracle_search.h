// tests/search/oracle_search.h
#pragma once

#include <string>

#include "search/leg.h"

class CTimetable;

// A plain, step-by-step model of the connection search and the connection list, kept apart from
// the product so that the two can be compared answer for answer. It favours being obviously
// literal over being fast: every table is made afresh, every station and every slot is scanned.
// It folds in the same choices as the product: 24:00 and later departures are boardable, a stop
// with only an arrival sets the reference time to it, a stop with no times is passed over
// (but still switches the phase at the via station).
int OracleFindConnection(int from, int via, int to, int departure, int transfers, const CTimetable& timetable,
                         Leg* legs);

// The bytes a channel sends for the connection list: the body followed by CR LF.
std::string OracleConnectionList(const CTimetable& timetable, int from, int to, int via, int departure, int transfers,
                                 int connections);
