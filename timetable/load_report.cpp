// timetable/load_report.cpp
#include "timetable/load_report.h"

#include <initializer_list>

#include "timetable/texts.h"
#include "timetable/time_zone.h"
#include "timetable/timetable.h"

namespace {

// `text` with each "%s" replaced by the next of `values`.
std::string Fill(const char* text, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's' && value != values.end()) {
      out += *value++;
      ++at;
    } else {
      out += *at;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> DescribeLoad(const CTimetable& timetable) {
  std::vector<std::string> lines;
  const CCalendar& calendar = timetable.m_calendar;
  if (!calendar.Dated()) return lines;
  lines.push_back(Fill(timetable_texts::kGtfsLoaded,
                       {std::to_string(timetable.m_stationNames.size()), std::to_string(timetable.m_lines.size()),
                        std::to_string(calendar.m_walks.size()), FormatDay(calendar.m_firstDay),
                        FormatDay(calendar.LastDay())}));
  for (const FeedSummary& feed : calendar.m_feeds) {
    std::string line = Fill(timetable_texts::kFeedLoaded,
                            {feed.name, FormatDay(feed.firstDay), FormatDay(feed.lastDay), feed.zoneName,
                             std::to_string(feed.stops), std::to_string(feed.runs), std::to_string(feed.stopTimes)});
    if (feed.leftOutRuns > 0) line += Fill(timetable_texts::kFeedLeftOutRuns, {std::to_string(feed.leftOutRuns)});
    if (feed.skippedTransfers > 0) {
      line += Fill(timetable_texts::kFeedSkippedTransfers, {std::to_string(feed.skippedTransfers)});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}
