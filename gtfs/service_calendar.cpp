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

Services ReadServices(const CFeedFiles& files) {
  Services services;
  const std::optional<std::string> weekly = files.Read("calendar.txt");
  const std::optional<std::string> dated = files.Read("calendar_dates.txt");
  if (!weekly && !dated) throw CFeedError(Say(gtfs_texts::kNoCalendar));
  services.weekly = weekly.has_value();
  services.dated = dated.has_value();
  // Both files feed one record per service id: enter looks an id up and, when it is new, appends a
  // ServiceRecord with its defaults (end before start: no weekly range), so a service only in
  // calendar_dates.txt gets a record too.
  auto enter = [&](std::string_view id) {
    const auto [entry, added] =
        services.index.try_emplace(std::string(id), static_cast<int32_t>(services.records.size()));
    if (added) services.records.emplace_back();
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
    // Repeats are checked only within calendar.txt; calendar_dates.txt names a service once per
    // date, so enter reuses its record there.
    std::unordered_set<std::string> seen;
    while (reader.Next()) {
      const std::string_view id = reader.RequireField(idColumn);
      if (!seen.emplace(id).second) reader.Fail(idColumn, Say(gtfs_texts::kDuplicateId, {id}));
      uint8_t weekdays = 0;
      for (int day = 0; day < 7; ++day) {
        const std::string_view flag = TrimBlanks(reader.Field(dayColumns[day]));
        if (flag != "0" && flag != "1") reader.Fail(dayColumns[day], Say(gtfs_texts::kBadFlag, {flag}));
        // Monday and Friday set to 1 give bits 0 and 4, so weekdays is 17.
        if (flag == "1") weekdays |= static_cast<uint8_t>(1u << day);
      }
      const int32_t start = RequireDate(reader, startColumn);
      const int32_t end = RequireDate(reader, endColumn);
      // A row's range widens the feed's dates even when all its weekday flags are 0.
      services.firstDate = std::min(services.firstDate, start);
      services.lastDate = std::max(services.lastDate, end);
      ServiceRecord& service = services.records[enter(id)];
      service.weekdays = weekdays;
      service.start = start;
      service.end = end;
    }
  }

  if (dated) {
    CCsvReader reader("calendar_dates.txt", *dated);
    const int idColumn = reader.RequireColumn("service_id");
    const int dateColumn = reader.RequireColumn("date");
    const int typeColumn = reader.RequireColumn("exception_type");
    while (reader.Next()) {
      const int32_t service = enter(reader.RequireField(idColumn));
      const int32_t day = RequireDate(reader, dateColumn);
      const std::string_view type = TrimBlanks(reader.RequireField(typeColumn));
      if (type != "1" && type != "2") {
        reader.Fail(typeColumn, Say(gtfs_texts::kBadExceptionType, {type}));
      }
      // Only additions widen the feed's dates; a removal names a day without service.
      if (type == "1") {
        services.firstDate = std::min(services.firstDate, day);
        services.lastDate = std::max(services.lastDate, day);
      }
      services.records[service].exceptions.emplace_back(day, type == "1");
    }
  }
  return services;
}

bool RunsOn(const ServiceRecord& service, int32_t date) {
  // A service with no calendar.txt row keeps start 0 and end -1, so this test fails for every date
  // and only an addition can make it run.
  bool runs = service.start <= date && date <= service.end && ((service.weekdays >> Weekday(date)) & 1) != 0;
  for (const auto& [day, added] : service.exceptions) {
    if (day == date) runs = added;
  }
  return runs;
}

ServiceWindow WindowOf(const Services& services) {
  // Where service begins, as rows that end within the window's length and added dates tell it;
  // rows that run longer ("until further notice") tell it only when nothing else does.
  std::vector<int32_t> starts, longStarts;
  for (const ServiceRecord& service : services.records) {
    if (service.start <= service.end) {
      const int32_t first = DayNumber(service.start);
      (DayNumber(service.end) - first < kServiceWindowDays ? starts : longStarts).push_back(first);
    }
    for (const auto& [date, added] : service.exceptions) {
      if (added) starts.push_back(DayNumber(date));
    }
  }
  if (starts.empty()) starts = std::move(longStarts);
  // {} is firstDay 0 and lastDay -1: no day at all.
  if (starts.empty()) return {};
  std::sort(starts.begin(), starts.end());
  size_t best = 0, bestCount = 0;
  // Two pointers over the sorted starts: end only moves forward, past the last start fewer than
  // kServiceWindowDays after starts[first], so end - first counts the starts a window from
  // starts[first] holds. The >= keeps the later window on a tie. Starts 100, 200 and 5000 count 2,
  // 1 and 1, so the window is days 100 to 3752.
  for (size_t first = 0, end = 0; first < starts.size(); ++first) {
    while (end < starts.size() && starts[end] - starts[first] < kServiceWindowDays) ++end;
    if (end - first >= bestCount) {
      best = first;
      bestCount = end - first;
    }
  }
  return {starts[best], starts[best] + kServiceWindowDays - 1};
}

std::vector<int32_t> DaysOf(const ServiceRecord& service, const ServiceWindow& window, bool& cut) {
  cut = false;
  std::vector<int32_t> days;
  if (service.start <= service.end) {
    const int32_t first = DayNumber(service.start), last = DayNumber(service.end);
    cut = first < window.firstDay || last > window.lastDay;
    // 1970-01-01 was a Thursday (3 when Monday is 0).
    for (int32_t day = std::max(first, window.firstDay); day <= std::min(last, window.lastDay); ++day) {
      // The +7 turns C++'s negative remainder positive: day 0 gives (0+7+3)%7 = 3, Thursday; day
      // -1 gives (-1+7+3)%7 = 2, Wednesday.
      if ((service.weekdays >> (((day % 7) + 7 + 3) % 7)) & 1) days.push_back(day);
    }
  }
  // The exceptions in file order: the last one of a date wins.
  std::vector<std::pair<int32_t, bool>> exceptions;
  exceptions.reserve(service.exceptions.size());
  for (const auto& [date, added] : service.exceptions) {
    const int32_t day = DayNumber(date);
    if (day < window.firstDay || day > window.lastDay) {
      // An addition outside the window is a lost day of service, so it sets cut; a removal there
      // takes nothing away.
      cut = cut || added;
      continue;
    }
    exceptions.emplace_back(day, added);
  }
  // stable_sort keeps the file order within a date, so skipping each entry that is followed by one
  // of the same date keeps the last one: added then removed on a date leaves it removed.
  std::stable_sort(exceptions.begin(), exceptions.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> added, removed;
  for (size_t i = 0; i < exceptions.size(); ++i) {
    if (i + 1 < exceptions.size() && exceptions[i + 1].first == exceptions[i].first) continue;
    (exceptions[i].second ? added : removed).push_back(exceptions[i].first);
  }
  std::vector<int32_t> kept;
  // Both set operations need ascending inputs without repeats, which days, removed and added all
  // are. Days 10 and 17, with 17 removed and 12 added, give 10 and 12.
  std::set_difference(days.begin(), days.end(), removed.begin(), removed.end(), std::back_inserter(kept));
  days.clear();
  std::set_union(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(days));
  return days;
}

// services is taken by value so its index can be moved into the calendar below; after that move
// only its records, flags and dates are read.
Calendar ActiveOn(Services services, int32_t date) {
  Calendar calendar;
  calendar.active.resize(services.records.size(), 0);
  for (size_t service = 0; service < services.records.size(); ++service) {
    calendar.active[service] = RunsOn(services.records[service], date) ? 1 : 0;
  }
  calendar.serviceIndex = std::move(services.index);
  const bool withinDates = services.firstDate <= date && date <= services.lastDate;
  if (!withinDates && std::find(calendar.active.begin(), calendar.active.end(), 1) == calendar.active.end()) {
    const std::string files = services.weekly && services.dated ? "calendar.txt, calendar_dates.txt"
                              : services.weekly                 ? "calendar.txt"
                                                                : "calendar_dates.txt";
    // firstDate > lastDate means no row named a day of service, for example a feed with only
    // removals, so there are no dates to offer.
    if (services.firstDate > services.lastDate) {
      throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceAtAll, {FormatDate(date)}));
    }
    throw CFeedError(files + ": " + Say(gtfs_texts::kNoServiceOnDate, {FormatDate(date),
                                                                       FormatDate(services.firstDate),
                                                                       FormatDate(services.lastDate)}));
  }
  return calendar;
}

Calendar ReadCalendar(const CFeedFiles& files, int32_t date) { return ActiveOn(ReadServices(files), date); }

}  // namespace gtfs
