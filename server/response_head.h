// server/response_head.h
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/channel.h"

// The status lines and headers the answers share.

// The content types. XML answers name their charset, so that a browser shows Czech names; JSON is
// always UTF-8 (JsonHeader).
inline constexpr char kHtmlHeader[] = " 200 OK\r\nContent-type: text/html\r\n";
inline constexpr char kXmlHeader[] = " 200 OK\r\nContent-type: text/xml; charset=windows-1250\r\n";
// A JSON answer may be read by a script of a page from anywhere (a program's own web front end)
// unless the operator turns that off.
inline constexpr char kAllowAnyOrigin[] = "Access-Control-Allow-Origin: *\r\n";
// The status and header of a JSON answer: `status` as " 400 Bad Request", the content type, and
// kAllowAnyOrigin when `allowAnyOrigin`.
std::string JsonHeader(std::string_view status, bool allowAnyOrigin);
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
