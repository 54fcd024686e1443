// gtfs/cp1250.h
//
// The one Windows-1250 table of the project, in a small library of its own (kavolsek_cp1250):
// the GTFS reader converts with it, the front ends display with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gtfs {

// UTF-8 to Windows-1250, the code page of the timetable file. A character the code page lacks is
// written as its Latin letter without the accent ("ñ" as "n", "Æ" as "AE") or, where it has
// none, as "?"; so is each malformed UTF-8 sequence. Writes the result to `out` and returns
// false when anything was written in place of a character.
bool Utf8ToCp1250(std::string_view utf8, std::string& out);

// The code point of a Windows-1250 byte; 0 for the five bytes the code page leaves undefined.
uint16_t Cp1250CodePoint(unsigned char byte);

// Windows-1250 to UTF-8, for the program's own Czech texts on a terminal. The five bytes the
// code page leaves undefined come out as "?".
std::string Cp1250ToUtf8(std::string_view cp1250);

}  // namespace gtfs
