// timetable/minutes.h
#pragma once

#include <cstdint>

// Times in the timetable are minute counts; a day has this many, and a minute of day is a count
// reduced modulo it (24:10 is minute 10 of the next day).
inline constexpr int32_t kMinutesPerDay = 1440;
