// timetable/gtfs_loader.h
//
// The GTFS loader: feeds into a dated timetable (see calendar.h), and the options that say how.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gtfs/feed_files.h"

class CTimetable;

// How GTFS feeds become walks between stations (the file format has none).
struct GtfsOptions {
  // Stops of different stations closer than this (straight line) are joined by a walk both ways,
  // where transfers.txt says nothing about the two stations; 0 joins none.
  double walkMeters = 250;
  // The walking pace for those walks, and for transfers.txt rows that give no time; one that is
  // not positive counts as this default.
  double walkMetersPerSecond = 1.2;
  // The most the files of one zipped feed may unpack to, together.
  int64_t unpackMegabytes = gtfs::kDefaultUnpackMegabytes;
};

// The feeds at `path`: the path itself when it is a .zip file or a folder holding stops.txt, else
// the .zip files in the folder at `path`, in name order (byte order). Empty when `path` names no
// feed (a timetable file, or something that cannot be opened).
std::vector<std::string> GtfsFeedsAt(const std::string& path);

// Reads the feeds at `paths` (as GtfsFeedsAt gives them, at least one), each feed's ids apart from
// the others', and fills `timetable` with the store. Returns "" when loaded, else the text of the
// first broken feed (see CTimetable::Load), leaving `timetable` as it was. Memory exhaustion is
// thrown (std::bad_alloc); CTimetable::Load turns any throw into the load's text.
std::string LoadGtfsFeeds(const std::vector<std::string>& paths, const GtfsOptions& options, CTimetable& timetable);
