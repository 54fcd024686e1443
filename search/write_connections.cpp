// search/write_connections.cpp
#include "search/write_connections.h"

// TEMPORARY: a stand-in until the connection search lands; it answers an empty list so that
// request handling can be built and tested end to end. Replaced whole at merge.
void WriteConnections(CChannel& channel, const CTimetable&, int, int, int, int, int, int) {
  channel.Send("<Spojeni>\r\n</Spojeni>");
}
