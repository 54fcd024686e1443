// timetable/free_memory.h
#pragma once

// Hands the heap's free pages back to the system, so that what stays resident is the timetable in
// use: called once a load has built its store and dropped what it read, and once an old
// timetable is gone. Any thread; costs a walk over the heap, so never per request.
void ReleaseFreeMemory();
