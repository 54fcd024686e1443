// text/fill_in.h
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// `text` with each "%s" replaced by the next of `values`, in order; a "%s" past the last value
// stays as it is. The project's texts for people mark the places of their values so.
inline std::string FillIn(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 32);
  auto value = values.begin();
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 1 < text.size() && text[at + 1] == 's' && value != values.end()) {
      out += *value++;
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}
