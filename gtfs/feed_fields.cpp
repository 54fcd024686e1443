// gtfs/feed_fields.cpp
#include "gtfs/feed_fields.h"

#include <charconv>
#include <optional>

#include "gtfs/dates_times.h"
#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

int32_t FindId(const CIdIndex& index, std::string_view id) {
  // The transparent hash looks the view up without building a std::string; -1 stands for an absent
  // id.
  const auto found = index.find(id);
  return found == index.end() ? -1 : found->second;
}

int32_t RequireKnownId(const CCsvReader& reader, int column, const CIdIndex& index, const char* unknownText) {
  // An empty id fails as empty before any lookup; an unknown one fails naming the id.
  const std::string_view id = reader.RequireField(column);
  const int32_t position = FindId(index, id);
  if (position < 0) reader.Fail(column, Say(unknownText, {id}));
  return position;
}

std::string ReadRequiredFile(const CFeedFiles& files, const std::string& name) {
  std::optional<std::string> content = files.Read(name);
  // A missing file fails with the file's name and no line; faults in reading the file are thrown
  // by CFeedFiles itself.
  if (!content) throw CFeedError(name + ": " + Say(gtfs_texts::kMissingFile));
  return std::move(*content);
}

// A non-negative whole number of at most nine digits.
bool ParseCount(std::string_view text, int32_t& value) {
  text = TrimBlanks(text);
  // At most nine digits stay below 2,147,483,647, so from_chars cannot overflow. A leading '-'
  // parses and is then rejected as negative, and the end check rejects trailing text such as
  // "12a".
  if (text.empty() || text.size() > 9) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

int32_t RequireCount(const CCsvReader& reader, int column) {
  const std::string_view text = reader.RequireField(column);
  int32_t value = 0;
  if (!ParseCount(text, value)) reader.Fail(column, Say(gtfs_texts::kBadNumber, {text}));
  return value;
}

// An optional whole number: `fallback` when the field is empty or the column absent.
int32_t OptionalCount(const CCsvReader& reader, int column, int32_t fallback) {
  // The field is trimmed before the empty test, so a field of blanks and an absent column (-1
  // gives "") both return `fallback`.
  const std::string_view text = TrimBlanks(reader.Field(column));
  if (text.empty()) return fallback;
  int32_t value = 0;
  if (!ParseCount(text, value)) reader.Fail(column, Say(gtfs_texts::kBadNumber, {text}));
  return value;
}

int32_t OptionalTime(const CCsvReader& reader, int column) {
  const std::string_view text = reader.Field(column);
  // A field of blanks counts as empty. ParseTime never gives a negative number, so kNoTime (-1)
  // cannot be mistaken for a time.
  if (TrimBlanks(text).empty()) return kNoTime;
  int32_t seconds = 0;
  if (!ParseTime(text, seconds)) reader.Fail(column, Say(gtfs_texts::kBadTime, {text}));
  return seconds;
}

int32_t RequireTime(const CCsvReader& reader, int column) {
  // A field of blanks passes RequireField and fails here as a bad time.
  const std::string_view text = reader.RequireField(column);
  int32_t seconds = 0;
  if (!ParseTime(text, seconds)) reader.Fail(column, Say(gtfs_texts::kBadTime, {text}));
  return seconds;
}

int32_t RequireDate(const CCsvReader& reader, int column) {
  const std::string_view text = reader.RequireField(column);
  int32_t date = 0;
  // Only the feed's YYYYMMDD form is accepted, because `dashes` is left false.
  if (!ParseDate(text, date)) reader.Fail(column, Say(gtfs_texts::kBadDate, {text}));
  return date;
}


}  // namespace gtfs
