// timetable/file_loader.h
//
// The loader of the timetable file format: an every-day timetable (see CTimetable::Load for what
// its texts say). Each fills `timetable` with the store and returns "", or returns the text of the
// file's failure and leaves `timetable` as it was. Memory exhaustion is thrown (std::bad_alloc);
// CTimetable::Load and LoadFromBytes turn any throw into the load's text.
#pragma once

#include <cstddef>
#include <string>

class CTimetable;

// Reads the timetable file at `path`.
std::string LoadFileFormat(const std::string& path, CTimetable& timetable);

// Reads a whole timetable file already in memory (`size` bytes at `data`, NUL bytes allowed):
// the same store as LoadFileFormat of a file of these bytes.
std::string LoadFileFormatBytes(const char* data, size_t size, CTimetable& timetable);
