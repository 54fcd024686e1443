// gtfs/service_calendar.cpp
#include "gtfs/service_calendar.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "gtfs/csv_reader.h"
#include "gtfs/dates_times.h"
#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

Calendar ReadCalendar(const CFeedFiles& files, int32_t date) {
  Calendar calendar;
  const std::optional<std::string> weekly = files.Read("calendar.txt");
  const std::optional<std::string> dated = files.Read("calendar_dates.txt");
  if (!weekly && !dated) throw CFeedError(Say(gtfs_texts::kNoCalendar));
  int32_t firstDate = 99999999, lastDate = 0;
  auto enter = [&](std::string_view id) {
    const auto [entry, added] =
        calendar.serviceIndex.try_emplace(std::string(id), static_cast<int32_t>(calendar.active.size()));
    if (added) calendar.active.push_back(0);
    return entry->second;
  };

  if (weekly) {
    CCsvReader reader("calendar.txt", *weekly);
    const int idColumn = reader.RequireColumn("service_id");
    static const char* const kDayNames[] = {"monday", "tuesday", "wednesday", "thursday",
                                            "friday", "saturday", "sunday"};
    int dayColumns[7];
    for (int day = 0; day < 7; ++day) dayColumns[day] = reader.RequireColumn(kDayNames[day]);
    const int startColumn = reader.RequireColumn("start_date");
    const int endColumn = reader.RequireColumn("end_date");
    const int weekday = Weekday(date);
    std::unordered_set<std::string> seen;
    while (reader.Next()) {
      const std::string_view id = reader.RequireField(idColumn);
      if (!seen.emplace(id).second) reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
      bool runsOn[7];
      for (int day = 0; day < 7; ++day) {
        const std::string_view flag = TrimBlanks(reader.Field(dayColumns[day]));
        if (flag != "0" && flag != "1") reader.Fail(dayColumns[day], Say(gtfs_texts::kBadFlag, {flag}));
        runsOn[day] = flag == "1";
      }
      const int32_t start = RequireDate(reader, startColumn);
      const int32_t end = RequireDate(reader, endColumn);
      firstDate = std::min(firstDate, start);
      lastDate = std::max(lastDate, end);
      const int32_t service = enter(id);
      calendar.active[service] = runsOn[weekday] && start <= date && date <= end;
    }
  }

  if (dated) {
    CCsvReader reader("calendar_dates.txt", *dated);
    const int idColumn = reader.RequireColumn("service_id");
    const int dateColumn = reader.RequireColumn("date");
    const int typeColumn = reader.RequireColumn("exception_type");
    // Exceptions apply after the weekly pattern, whatever their order in the file.
    std::vector<std::pair<int32_t, bool>> exceptions;
    while (reader.Next()) {
      const int32_t service = enter(reader.RequireField(idColumn));
      const int32_t day = RequireDate(reader, dateColumn);
      const std::string_view type = TrimBlanks(reader.RequireField(typeColumn));
      if (type != "1" && type != "2") {
        reader.Fail(typeColumn, Say(gtfs_texts::kBadExceptionType, {type}));
      }
      if (type == "1") {
        firstDate = std::min(firstDate, day);
        lastDate = std::max(lastDate, day);
      }
      if (day == date) exceptions.emplace_back(service, type == "1");
    }
    for (const auto& [service, added] : exceptions) calendar.active[service] = added;
  }

  if (std::find(calendar.active.begin(), calendar.active.end(), 1) == calendar.active.end()) {
    const std::string files = weekly && dated ? "calendar.txt, calendar_dates.txt"
                              : weekly        ? "calendar.txt"
                                              : "calendar_dates.txt";
    if (firstDate > lastDate) {
      throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceAtAll, {FormatDate(date)}));
    }
    throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceOnDate, {FormatDate(date),
                                                                       FormatDate(firstDate),
                                                                       FormatDate(lastDate)}));
  }
  return calendar;
}

}  // namespace gtfs
