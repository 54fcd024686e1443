// gtfs/feed_fields.h
//
// Reading the values of a feed's fields: ids, counts, times, dates. Each Require... throws
// CFeedError naming the field when the value is missing or unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gtfs/csv_reader.h"
#include "gtfs/feed_files.h"

namespace gtfs {

// A time field left empty.
constexpr int32_t kNoTime = -1;

// Ids of one table to their positions; looked up by string_view without a copy.
struct CIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
using CIdIndex = std::unordered_map<std::string, int32_t, CIdHash, std::equal_to<>>;

int32_t FindId(const CIdIndex& index, std::string_view id);

// The position of the id in `column` of the current record, which must be there and in `index`;
// else fails naming the column and `unknownText` with the id.
int32_t RequireKnownId(const CCsvReader& reader, int column, const CIdIndex& index, const char* unknownText);

std::string ReadRequiredFile(const CFeedFiles& files, const std::string& name);


// A non-negative whole number of at most nine digits.
bool ParseCount(std::string_view text, int32_t& value);

int32_t RequireCount(const CCsvReader& reader, int column);

// An optional whole number: `fallback` when the field is empty or the column absent.
int32_t OptionalCount(const CCsvReader& reader, int column, int32_t fallback);

int32_t OptionalTime(const CCsvReader& reader, int column);

int32_t RequireTime(const CCsvReader& reader, int column);

int32_t RequireDate(const CCsvReader& reader, int column);

}  // namespace gtfs
