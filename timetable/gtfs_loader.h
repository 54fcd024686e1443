// timetable/gtfs_loader.h
//
// The GTFS loader's entry for CTimetable::Load: which feeds a path names. The loading itself is
// CTimetable::LoadFeeds (timetable/gtfs_loader.cpp).
#pragma once

#include <string>
#include <vector>

// The feeds at `path`: the path itself when it is a .zip file or a folder holding stops.txt, else
// the .zip files in the folder at `path`, in name order (byte order). Empty when `path` names no
// feed (a timetable file, or something that cannot be opened).
std::vector<std::string> GtfsFeedsAt(const std::string& path);
