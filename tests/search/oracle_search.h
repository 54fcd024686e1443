// tests/search/oracle_search.h
#pragma once

#include <string>
#include <vector>

#include "search/leg.h"

class CTimetable;
struct Stop;

// A plain, step-by-step model of the connection search and the connection list, kept apart from
// the product so that the two can be compared answer for answer. It favours being obviously
// literal over being fast: every table is made afresh, every station and every slot is scanned.
// It folds in the same choices as the product: 24:00 and later departures are boardable, a stop
// with only an arrival sets the reference time to it, a stop with no times is passed over
// (but still switches the phase at the via station).
//
// Each ride's Leg tells the passages it is listed with: from the stop where the search boarded it,
// it is left at the first later stop at the alighting station where it can be left (with a time;
// with an arrival in a dated timetable), after a passage of the via station when the ride is the
// one that has to pass it; it is boarded at the last stop at the boarding station with a
// departure, from the search's one on, before that stop and, when the ride has to pass the via
// station, with a passage of the via station between the two.
int OracleFindConnection(int from, int via, int to, int departure, int transfers, const CTimetable& timetable,
                         Leg* legs);

// Sets `leg`'s boardStop and alightStop for a ride the search boarded at stop `boarded` of
// `stops`; `mustPass` is the via station when the ride has to pass it, else -1.
void OracleRidePassages(const std::vector<Stop>& stops, int boarded, int mustPass, bool needsArrival, Leg& leg);

// The bytes a channel sends for the connection list: the body followed by CR LF.
std::string OracleConnectionList(const CTimetable& timetable, int from, int to, int via, int departure, int transfers,
                                 int connections);
