// search/find_connection.h
#pragma once

#include "search/leg.h"

class CTimetable;  // a declaration is enough here; callers need not see the store

// The most rides a connection can have: transfers above kMaxTransfers count as kMaxTransfers.
constexpr int kMaxTransfers = 10;
constexpr int kMaxLegs = kMaxTransfers + 1;

// Earliest arrival at `to` from `from`, leaving at `departure` or later, through `via` unless -1,
// with at most `transfers` transfers (above kMaxTransfers count as kMaxTransfers). Of two
// connections that arrive at the same minute the one with fewer rides wins. Writes the rides to
// `legs` in travel order and returns their number, or -1 when there is none or `transfers` is
// negative. `legs` must have room for min(transfers, kMaxTransfers) + 1 elements.
//
// `departure` is a minute count from midnight of the start day (callers pass 0 to 1440; 1440 is
// midnight of the next day); arrivals are reckoned in 32-bit minutes from the same midnight, so a
// connection may run over many days. Station indexes are taken as valid.
//
// Reads `timetable` only; safe on any number of threads. Each thread keeps its own working
// memory, sized by the largest timetable it has searched and reused by every later call.
int FindConnection(int from, int via, int to, int departure, int transfers,
                   const CTimetable& timetable, Leg* legs);
