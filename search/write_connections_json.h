// search/write_connections_json.h
#pragma once

#include <string>

#include "search/query.h"

class CTimetable;

// The connection list of WriteConnections (search/write_connections.h) as JSON in UTF-8 (names and
// notes converted from Windows-1250), for programs:
// {"spojeni": [{"datum": ..., "odjezd_cas": ..., "prijezd_cas": ..., "trvani_min": N,
// "prestupy": N, "useky": [...]}, ...]}, each part of a connection either
// {"typ": "linka", "cislo": ..., "stanice": [...], "poznamky": [...]} or
// {"typ": "presun", "minut": N, "stanice": [from, to]}, each stop {"nazev": ..., "prijezd": "HH:MM",
// "prijezd_cas": ..., "odjezd": "HH:MM", "odjezd_cas": ...} with the times that the XML has, each
// beside it as an ISO 8601 point in time with its offset: in a dated timetable's query zone, or
// for a timetable file dated from `query.date` in the server's local zone. "datum" only where the
// timetable has dates; where it knows them (GTFS), a ride's mode, route, agency, trip and headsign,
// a stop's station id and place, a walk's length in metres. The same connections as
// WriteConnections, in the same order; same conditions.
std::string WriteConnectionsJson(const CTimetable& timetable, const ConnectionQuery& query, int connections);
