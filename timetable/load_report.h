// timetable/load_report.h
#pragma once

#include <string>
#include <vector>

class CTimetable;

// What a loaded timetable holds, for the operator's log: one line per text, Windows-1250. First
// the counts of stations, lines and stops, and a warning when there is no station; a timetable
// file then gets a warning when it reads as UTF-8 (the file is taken as Windows-1250); a dated
// timetable a line for the whole (stations, runs, walks, its days) and one per feed (its name,
// its days, its zone and counts, and what was left out of it).
std::vector<std::string> DescribeLoad(const CTimetable& timetable);
