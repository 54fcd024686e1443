// search/write_connections.h
#pragma once

#include "server/channel.h"

class CTimetable;

// Writes the connections found from `from` to `to` (through `via` unless -1), leaving at
// `departure` or later with at most `transfers` transfers, `connections` of them, as XML through
// one Send on `channel`.
void WriteConnections(CChannel& channel, const CTimetable& timetable, int from, int to, int via,
                      int departure, int transfers, int connections);
