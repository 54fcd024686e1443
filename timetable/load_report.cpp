// timetable/load_report.cpp
#include "timetable/load_report.h"

#include <string_view>

#include "text/fill_in.h"
#include "text/utf8.h"
#include "timetable/texts.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// Whether the texts of `timetable` read as UTF-8 with letters beyond ASCII: valid UTF-8 with at
// least one multi-byte sequence, which Czech text in Windows-1250 practically never is.
bool LooksLikeUtf8(const CTimetable& timetable) {
  // ReadsAsUtf8 is handed this flag with every text, so once all texts are checked it tells
  // whether any of them held a multi-byte sequence.
  bool multiByte = false;
  auto valid = [&](std::string_view text) { return ReadsAsUtf8(text, multiByte); };
  for (const std::string& name : timetable.m_stationNames) {
    if (!valid(name)) return false;
  }
  for (const std::string& name : timetable.m_lineNames) {
    if (!valid(name)) return false;
  }
  for (const LineRecord& line : timetable.m_lines) {
    for (const std::string& note : line.notes) {
      if (!valid(note)) return false;
    }
  }
  // Every text was valid here; if all were pure ASCII, or there were no texts, the result is still
  // false, since such texts read alike in both encodings.
  return multiByte;
}

}  // namespace

std::vector<std::string> DescribeLoad(const CTimetable& timetable) {
  using namespace timetable_texts;
  std::vector<std::string> lines;
  // Summed over all lines, so a station that one line calls at twice counts twice.
  size_t stops = 0;
  for (const LineRecord& line : timetable.m_lines) stops += line.stops.size();
  lines.push_back(kLoadedCounts + std::to_string(timetable.m_stations.size()) + kLoadedStations +
                  std::to_string(timetable.m_lines.size()) + kLoadedLines + std::to_string(stops) + kLoadedStops);
  if (timetable.m_stations.empty()) lines.push_back(kNoStation);
  const CCalendar& calendar = timetable.m_calendar;
  // A timetable file is taken as Windows-1250 whatever it is; GTFS is converted from UTF-8.
  if (!calendar.Dated()) {
    if (LooksLikeUtf8(timetable)) lines.push_back(kLooksLikeUtf8);
    return lines;
  }
  lines.push_back(FillIn(timetable_texts::kGtfsLoaded,
                       {std::to_string(timetable.m_stationNames.size()), std::to_string(timetable.m_lines.size()),
                        std::to_string(timetable.m_transfers.walks.size()), FormatDay(calendar.firstDay),
                        FormatDay(calendar.LastDay())}));
  // Each feed gets one line, in the order m_feeds holds them, plus one more line when services
  // were cut from its calendar.
  for (const FeedSummary& feed : timetable.m_feeds) {
    if (feed.runs == 0) {  // a feed of a region folder may run nothing: it has no days to give
      lines.push_back(FillIn(timetable_texts::kFeedWithoutRuns, {feed.name}));
      continue;
    }
    std::string line = FillIn(timetable_texts::kFeedLoaded,
                            {feed.name, FormatDay(feed.firstDay), FormatDay(feed.lastDay), feed.zoneName,
                             std::to_string(feed.stops), std::to_string(feed.runs), std::to_string(feed.stopTimes)});
    if (feed.leftOutRuns > 0) line += FillIn(timetable_texts::kFeedLeftOutRuns, {std::to_string(feed.leftOutRuns)});
    if (feed.skippedTransfers > 0) {
      line += FillIn(timetable_texts::kFeedSkippedTransfers, {std::to_string(feed.skippedTransfers)});
    }
    lines.push_back(std::move(line));
    if (feed.cutServiceCount > 0) {
      std::string services;
      // The kept ids are joined with commas: with a count of 5 and 3 ids kept, the text reads "a,
      // b, c" followed by kAndMore filled in with 2.
      for (const std::string& id : feed.cutServices) services += (services.empty() ? "" : ", ") + id;
      // This is the number of cut services beyond those named; zero or less adds nothing.
      const auto unnamed = feed.cutServiceCount - static_cast<int64_t>(feed.cutServices.size());
      if (unnamed > 0) services += FillIn(timetable_texts::kAndMore, {std::to_string(unnamed)});
      lines.push_back(FillIn(timetable_texts::kFeedCalendarCut, {feed.name, FormatDay(feed.windowFirstDay),
                                                               FormatDay(feed.windowLastDay), services}));
    }
  }
  return lines;
}

int32_t DayWhereItRuns(const CTimetable& timetable, int64_t utcMinute) {
  const CCalendar& calendar = timetable.m_calendar;
  if (!calendar.Dated()) return 0;
  // The query zone turns the UTC minute into a local date, so near midnight this day can differ
  // from the UTC day.
  return calendar.zones[static_cast<size_t>(calendar.queryZone)].zone.LocalOf(utcMinute).day;
}

std::string ValidityWarning(const CTimetable& timetable, int32_t day) {
  const CCalendar& calendar = timetable.m_calendar;
  // Both ends are inclusive: with firstDay 100 and LastDay() 130, day 130 gives "" and day 131
  // gives the warning.
  if (!calendar.Dated() || (day >= calendar.firstDay && day <= calendar.LastDay())) return "";
  return FillIn(timetable_texts::kOutOfValidity,
              {FormatDay(calendar.firstDay), FormatDay(calendar.LastDay()), FormatDay(day)});
}
