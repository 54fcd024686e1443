// timetable/code_page.cpp
#include "timetable/code_page.h"

#include "gtfs/cp1250.h"

// Forwards the byte to gtfs::Cp1250CodePoint and returns its result unchanged.
uint16_t CodePointOfCp1250(unsigned char byte) { return gtfs::Cp1250CodePoint(byte); }
