// gtfs/cp1250.h
#pragma once

#include <string>
#include <string_view>

namespace gtfs {

// UTF-8 to Windows-1250, the code page of the timetable file. A character the code page lacks is
// written as its Latin letter without the accent ("ñ" as "n", "Æ" as "AE") or, where it has
// none, as "?"; so is each malformed UTF-8 sequence. Writes the result to `out` and returns
// false when anything was written in place of a character.
bool Utf8ToCp1250(std::string_view utf8, std::string& out);

// Windows-1250 to UTF-8, for the program's own Czech texts on a terminal. The five bytes the
// code page leaves undefined come out as "?".
std::string Cp1250ToUtf8(std::string_view cp1250);

}  // namespace gtfs
