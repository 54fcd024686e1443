// search/answer_time.cpp
#include "search/answer_time.h"

#include <cstdio>
#include <string_view>

// Hours are not wrapped: 1500 minutes gives "25:00"; the text is cut to fit 64 bytes.
void AppendTime(CResponseBuffer& answer, const char* prefix, int32_t minutes, const char* suffix) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s%02d:%02d%s", prefix, minutes / 60, minutes % 60, suffix);
  answer.Append(std::string_view(text, static_cast<size_t>(length)));
}
