// server/response_head.cpp
#include "server/response_head.h"

#include <algorithm>

#include "server/html_answers.h"

const std::string kHtmlPageHeader = std::string(" 200 OK\r\nContent-type: ") + kHtmlPageType + "\r\n";

std::string JsonHeader(std::string_view status, bool allowAnyOrigin) {
  std::string header(status);
  header.append("\r\nContent-type: application/json; charset=utf-8\r\n");
  if (allowAnyOrigin) header.append(kAllowAnyOrigin);
  return header;
}

// Without a NUL, find gives npos and the min gives the size. Then 2 is added for CR LF: "abc"
// gives 5, "ab\0c" gives 4.
size_t WireLength(std::string_view text) { return std::min(text.find('\0'), text.size()) + 2; }

void SendHead(CChannel& channel, std::string_view protocol, std::string_view header, size_t bodyBytes) {
  std::string head;
  head.reserve(protocol.size() + header.size() + 40);
  // `header` must already end in CR LF, as the constants and JsonHeader do, because the
  // Content-Length line is appended right after it.
  head.append(protocol).append(header).append("Content-Length: ").append(std::to_string(bodyBytes)).append("\r\n");
  channel.Send(head);
}
