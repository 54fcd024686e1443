// gtfs/feed_info.cpp
#include "gtfs/feed_info.h"

#include <optional>

#include "gtfs/csv_reader.h"
#include "gtfs/feed_error.h"
#include "gtfs/feed_fields.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

FeedInfo ReadFeedInfo(const CFeedFiles& files) {
  FeedInfo info;
  {
    const std::string content = ReadRequiredFile(files, "agency.txt");
    CCsvReader reader("agency.txt", content);
    // Only the time zone column is required; agency_id and agency_name may be absent, and only the
    // first row is checked for a zone.
    const int zoneColumn = reader.RequireColumn("agency_timezone");
    // Every agency of a feed keeps the same time zone; the first one's is the feed's.
    if (!reader.Next()) throw CFeedError("agency.txt:2: " + Say(gtfs_texts::kNoAgency));
    info.zoneName = std::string(TrimBlanks(reader.RequireField(zoneColumn)));
    if (info.zoneName.empty()) reader.Fail(zoneColumn, Say(gtfs_texts::kEmptyValue));
    info.zoneWhere = reader.Where(reader.FieldLine(zoneColumn), zoneColumn);
    const int idColumn = reader.Column("agency_id");
    const int nameColumn = reader.Column("agency_name");
    // A do-while, since the Next that found the first row has already moved onto it, and that row
    // is the first agency.
    do {
      info.agencies.push_back({std::string(TrimBlanks(reader.Field(idColumn))), std::string(reader.Field(nameColumn))});
    } while (reader.Next());
  }
  if (const std::optional<std::string> content = files.Read("feed_info.txt")) {
    CCsvReader reader("feed_info.txt", *content);
    const int startColumn = reader.Column("feed_start_date");
    const int endColumn = reader.Column("feed_end_date");
    // Only the first row of feed_info.txt is read; an empty or blank date leaves 0 ("not given"),
    // while a date that is there must parse.
    if (reader.Next()) {
      if (!TrimBlanks(reader.Field(startColumn)).empty()) info.startDate = RequireDate(reader, startColumn);
      if (!TrimBlanks(reader.Field(endColumn)).empty()) info.endDate = RequireDate(reader, endColumn);
    }
  }
  return info;
}

}  // namespace gtfs
