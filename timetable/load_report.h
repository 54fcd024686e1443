// timetable/load_report.h
#pragma once

#include <string>
#include <vector>

class CTimetable;

// What a loaded timetable holds, for the operator's log: one line per text, Windows-1250. A dated
// timetable gets a line for the whole (stations, runs, walks, its days) and one per feed (its
// name, its days, its zone and counts, and what was left out of it); one read from a timetable
// file gets none (its counts are the server's to tell).
std::vector<std::string> DescribeLoad(const CTimetable& timetable);
