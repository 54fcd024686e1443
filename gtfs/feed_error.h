// gtfs/feed_error.h
#pragma once

#include <stdexcept>
#include <string>

namespace gtfs {

// A fault of the feed that stops the import. The text (UTF-8) names the file and, where there
// is one, the line and the column. Thrown inside the importer only: ConvertFeed catches it and
// returns the text.
class CFeedError : public std::runtime_error {
 public:
  explicit CFeedError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace gtfs
