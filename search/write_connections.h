// search/write_connections.h
#pragma once

#include <string>

class CTimetable;

// Returns the body of a connection-list answer: up to `connections` connections from `from` to `to`
// (through `via` unless -1), each with at most `transfers` transfers, each searched from one
// minute after the previous one's first ride left `from` (wrapping past 23:59 to 0:00). The list
// ends early when a search finds nothing or a connection would begin with a line that began an
// earlier one. The body is built whole in memory, without the CR LF that ends the answer on the
// wire; the server sends it as one text, without copying it.
//
// Any `connections` is sound, INT_MAX included: a list holds at most 1441 connections. Every
// search after the first starts at a minute of day, 0 to 1439, and the search depends on nothing
// else that changes, so by the 1442nd search a start minute has come round again, that search
// repeats an earlier connection, and its first line ends the list.
//
// Station indexes must be valid, `departure` 0 to 1440, `transfers` and `connections` 0 or more.
// Reads `timetable` only; safe on any number of threads.
std::string WriteConnections(const CTimetable& timetable, int from, int to, int via, int departure, int transfers,
                             int connections);
