// server/response_head.h
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/channel.h"

// The status lines and headers the answers share.

// The content types. XML answers name their charset, so that a browser shows Czech names; JSON is
// always UTF-8.
inline constexpr char kHtmlHeader[] = " 200 OK\r\nContent-type: text/html\r\n";
inline constexpr char kXmlHeader[] = " 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\n";
inline constexpr char kJsonHeader[] = " 200 OK\r\nContent-type: application/json; charset=utf-8\r\n";
// The readable pages of a browser without scripts (kHtmlPageType).
extern const std::string kHtmlPageHeader;
// Error answers go out as HTTP/1.0 whatever the request said.
inline constexpr char kErrorStatus[] = "HTTP/1.0";

// The bytes a channel puts on the wire for `text` sent with one Send: up to its first NUL, then
// CR LF.
size_t WireLength(std::string_view text);

// Sends the status line and header, the last header line giving the length of the body as it
// goes on the wire, so that a client (or a proxy) can tell a cut answer from a whole one; the
// blank line is the CR LF that Send adds.
void SendHead(CChannel& channel, std::string_view protocol, std::string_view header, size_t bodyBytes);
