// timetable/timetable.cpp
#include "timetable/timetable.h"

#include <sys/stat.h>

#include <exception>
#include <new>

#include "timetable/file_loader.h"
#include "timetable/free_memory.h"
#include "timetable/gtfs_loader.h"
#include "timetable/texts.h"

namespace {

// The load's text for a fault other than memory exhaustion while the store is built (which the
// loaders do not expect): the fault's own words where they are plain ASCII.
std::string BuildFaultText(const std::exception& fault) {
  std::string text = timetable_texts::kCannotBuild;
  for (const char* at = fault.what(); *at != '\0'; ++at) text += *at >= ' ' && *at <= '~' ? *at : '?';
  return text + "!";
}

// Runs the loader `load` on `timetable`, turning whatever it throws into the load's text. On
// failure the store is left empty. Then the heap's free pages are handed back to the system, so
// that what stays resident is the store.
template <typename Load>
std::string RunLoader(CTimetable& timetable, Load&& load) {
  std::string error;
  try {
    error = load();
  } catch (const std::bad_alloc&) {
    // A timetable too large for memory is the operator's to read about, not a crash.
    error = timetable_texts::kOutOfMemory;
  } catch (const std::exception& fault) {
    error = BuildFaultText(fault);
  }
  if (!error.empty()) timetable = CTimetable();
  ReleaseFreeMemory();
  return error;
}

}  // namespace

size_t CNameHash::operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }

int32_t CTimetable::FindStation(std::string_view name) const {
  auto found = m_stationIndex.find(name);
  return found == m_stationIndex.end() ? -1 : found->second;
}

int32_t CTimetable::FindStationById(std::string_view id) const {
  auto found = m_stopIdIndex.find(id);
  return found == m_stopIdIndex.end() ? -1 : found->second;
}

// The path picks the loader: GTFS feeds where it names any, else the file format.
std::string CTimetable::Load(const std::string& path, const GtfsOptions& options) {
  std::vector<std::string> feeds;
  try {
    feeds = GtfsFeedsAt(path);
  } catch (const std::bad_alloc&) {
    return timetable_texts::kOutOfMemory;
  }
  if (!feeds.empty()) return RunLoader(*this, [&] { return LoadGtfsFeeds(feeds, options, *this); });
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return timetable_texts::kNoFeedInFolder + path + timetable_texts::kNoFeedInFolderEnd;
  }
  return RunLoader(*this, [&] { return LoadFileFormat(path, *this); });
}

std::string CTimetable::Load(const std::string& path) { return Load(path, GtfsOptions()); }

std::string CTimetable::LoadFromBytes(const char* data, size_t size) {
  return RunLoader(*this, [&] { return LoadFileFormatBytes(data, size, *this); });
}
