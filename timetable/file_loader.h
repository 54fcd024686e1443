// timetable/file_loader.h
//
// The loader of the timetable file format (see CTimetable::Load for what the texts say). Both
// fill an empty `timetable`; on failure they leave it empty and return the text, else "". The
// heap's free pages are handed back to the system at the end.
#pragma once

#include <cstddef>
#include <string>

class CTimetable;

// Reads the timetable file at `path`.
std::string LoadFileFormat(const std::string& path, CTimetable& timetable);

// Reads a whole timetable file already in memory (`size` bytes at `data`, NUL bytes allowed):
// the same store as LoadFileFormat of a file of these bytes.
std::string LoadFileFormatBytes(const char* data, size_t size, CTimetable& timetable);
