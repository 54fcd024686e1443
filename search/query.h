// search/query.h
#pragma once

#include <cstdint>

// One connection search: what travels together from the request to the search, as one value.
struct ConnectionQuery {
  int32_t from = -1;       // station indexes; via -1: none
  int32_t to = -1;
  int32_t via = -1;
  // A dated timetable's local date of the departure (days since 1970-01-01, in the timetable's
  // query zone). A timetable of the file format runs every day alike: its search ignores the
  // date, and only the JSON answer's timestamps are dated with it (the server's local date).
  int32_t date = 0;
  int32_t minute = 0;      // leave at this minute of `date` or later: 0 to 1440
  int32_t transfers = 0;   // the most changes; above kMaxTransfers count as kMaxTransfers
};
