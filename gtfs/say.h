// gtfs/say.h
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/cp1250.h"

namespace gtfs {

// One of the texts of gtfs/texts.h in UTF-8, each "%s" filled with the next of `values` (UTF-8
// already, usually a piece of the feed), in order.
inline std::string Say(const char* cp1250Text, std::initializer_list<std::string_view> values = {}) {
  const std::string text = Cp1250ToUtf8(cp1250Text);
  std::string out;
  out.reserve(text.size() + 32);
  auto value = values.begin();
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '%' && pos + 1 < text.size() && text[pos + 1] == 's' && value != values.end()) {
      out += *value++;
      ++pos;
    } else {
      out += text[pos];
    }
  }
  return out;
}

}  // namespace gtfs
