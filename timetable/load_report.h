// timetable/load_report.h
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTimetable;

// What a loaded timetable holds, for the operator's log: one line per text, Windows-1250. First
// the counts of stations, lines and stops, and a warning when there is no station; a timetable
// file then gets a warning when it reads as UTF-8 (the file is taken as Windows-1250); a dated
// timetable a line for the whole (stations, runs, walks, its days) and one per feed (its name,
// its days, its zone and counts, and what was left out of it).
std::vector<std::string> DescribeLoad(const CTimetable& timetable);

// The day it is at UTC minute `utcMinute` where a dated timetable runs (its query zone), as days
// since 1970-01-01; 0 for a timetable file.
int32_t DayWhereItRuns(const CTimetable& timetable, int64_t utcMinute);

// A warning for the operator when `day` lies outside the days a dated timetable covers (a search
// without a date then finds nothing); "" otherwise, and for a timetable file. Windows-1250.
std::string ValidityWarning(const CTimetable& timetable, int32_t day);
