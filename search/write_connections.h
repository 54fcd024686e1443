// search/write_connections.h
#pragma once

#include <string>

#include "search/connection_list.h"
#include "search/query.h"

class CTimetable;

// Returns the body of a connection-list answer: up to `connections` connections for `query`, each
// searched from one minute after the previous one's first ride left the origin (in a timetable
// of the file format wrapping past 23:59 to 0:00 of the same day). The list ends early when a
// search finds nothing or a connection would begin with a ride that began an earlier one. The
// body is built whole in memory, without the CR LF that ends the answer on the wire; the server
// sends it as one text, without copying it.
//
// A dated timetable: each <Spoj> carries datum="YYYY-MM-DD", the local date its first part
// begins; times are local, counted from midnight of that date (24:10 is ten past midnight of the
// next day); a walk is a <Presun minut="N"> element with its two stations between the rides; the
// next connection is searched from one minute after the previous one left the origin, on into
// the following days. Such a list also holds at most 1441 connections.
//
// Any `connections` is sound, INT_MAX included: a list holds at most 1441 connections. Every
// search after the first starts at a minute of day, 0 to 1439, and the search depends on nothing
// else that changes, so by the 1442nd search a start minute has come round again, that search
// repeats an earlier connection, and its first line ends the list.
//
// Station indexes must be valid, the minute 0 to 1440, transfers and `connections` 0 or more.
// Reads `timetable` only; safe on any number of threads.
std::string WriteConnections(const CTimetable& timetable, const ConnectionQuery& query, int connections);
