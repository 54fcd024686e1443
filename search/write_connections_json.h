// search/write_connections_json.h
#pragma once

#include <string>

#include "search/query.h"

class CTimetable;

// The connection list of WriteConnections (search/write_connections.h) as JSON in UTF-8 (names and
// notes converted from Windows-1250), for programs:
// {"spojeni": [{"datum": ..., "useky": [...]}, ...]}, each part of a connection either
// {"typ": "linka", "cislo": ..., "stanice": [...], "poznamky": [...]} or
// {"typ": "presun", "minut": N, "stanice": [from, to]}, each stop {"nazev": ..., "prijezd": "HH:MM",
// "odjezd": "HH:MM"} with the times that the XML has. "datum" only where the timetable has dates.
// The same connections as WriteConnections, in the same order; same conditions.
std::string WriteConnectionsJson(const CTimetable& timetable, const ConnectionQuery& query, int connections);
