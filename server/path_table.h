// server/path_table.h
#pragma once

#include <string_view>

#include "server/channel.h"
#include "server/request.h"
#include "server/status_target.h"

class CTimetable;

// One sound request being answered, and what its answer may use.
struct AnswerContext {
  const ParsedRequest& request;
  CChannel& channel;
  const CTimetable& timetable;
  CStatusTarget& status;
  int connectionNumber;
  const PreparedBodies* prepared;  // nullptr: every body is built for the request
};

// One path the server answers: what it asks for, how it is answered, and how it is treated.
struct PathRow {
  std::string_view path;
  RequestPath target;
  // Logs the request and sends the whole answer to a sound request for this path.
  void (*answer)(const AnswerContext& context);
  bool takesQuery;     // reads the search's parameters from its query
  bool allowsJson;     // a client that prefers JSON gets JSON (else the answer is for any client)
  bool htmlErrorPage;  // its errors are a readable HTML page, not "<Chyba>"
  bool fromMemory;     // its answer is ready in memory: neither a search nor a file
};

// The row of a request's path (its query cut off), or nullptr for a path not answered.
const PathRow* FindPathRow(std::string_view path);
// The row of a target, or nullptr for RequestPath::kUnknown.
const PathRow* PathRowOf(RequestPath target);
