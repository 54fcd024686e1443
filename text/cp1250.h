// text/cp1250.h
//
// The one Windows-1250 table of the project: the GTFS reader converts with it, the JSON answers
// and the front ends' display read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to Windows-1250, the code page of the timetable file. A character the code page lacks is
// written as its Latin letter without the accent ("ñ" as "n", "Æ" as "AE") or, where it has
// none, as "?"; so is each malformed UTF-8 sequence. Writes the result to `out` and returns
// false when anything was written in place of a character.
bool Utf8ToCp1250(std::string_view utf8, std::string& out);

// The code point of a Windows-1250 byte; 0 for the five bytes the code page leaves undefined.
uint16_t Cp1250CodePoint(unsigned char byte);

// Windows-1250 bytes as UTF-8, for display only (the program's own Czech texts, the log on a
// terminal or in a window): the server itself stores and sends the bytes. The five bytes that the
// code page leaves undefined are shown as "\xNN"; with `escapeControls`, so are the control bytes
// 0x00..0x1F and 0x7F (a log line stays one line).
std::string Cp1250ToUtf8(std::string_view cp1250, bool escapeControls = false);
