// gtfs/say.h
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/cp1250.h"
#include "text/fill_in.h"

namespace gtfs {

// One of the texts of gtfs/texts.h in UTF-8, each "%s" filled with the next of `values` (UTF-8
// already, usually a piece of the feed), in order.
inline std::string Say(const char* cp1250Text, std::initializer_list<std::string_view> values = {}) {
  return FillIn(Cp1250ToUtf8(cp1250Text), values);
}

}  // namespace gtfs
