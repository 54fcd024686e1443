// timetable/timetable.cpp
#include "timetable/timetable.h"

#include <sys/stat.h>

#include <new>

#include "timetable/file_loader.h"
#include "timetable/gtfs_loader.h"
#include "timetable/texts.h"

size_t CNameHash::operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }

int32_t CTimetable::FindStation(std::string_view name) const {
  auto found = m_stationIndex.find(name);
  return found == m_stationIndex.end() ? -1 : found->second;
}

void CTimetable::Clear() { *this = CTimetable(); }

void CTimetable::FinishLoad() {
  if (m_calendar.Dated()) {
    m_datedPatterns.Build(*this);
  } else {
    m_patterns.Build(*this);
  }
}

std::string CTimetable::Load(const std::string& path, const GtfsOptions& options) {
  std::vector<std::string> feeds;
  try {
    feeds = GtfsFeedsAt(path);
  } catch (const std::bad_alloc&) {
    return timetable_texts::kOutOfMemory;
  }
  if (feeds.empty()) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return timetable_texts::kNoFeedInFolder + path + timetable_texts::kNoFeedInFolderEnd;
    }
    return LoadFileFormat(path, *this);
  }
  return LoadGtfsFeeds(feeds, options, *this);
}

std::string CTimetable::Load(const std::string& path) { return Load(path, GtfsOptions()); }

std::string CTimetable::LoadFromBytes(const char* data, size_t size) { return LoadFileFormatBytes(data, size, *this); }
