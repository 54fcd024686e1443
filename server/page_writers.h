// server/page_writers.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/channel.h"
#include "server/prepared_body.h"

class CTimetable;

// The page file that replaces the built-in main page, looked for in the current directory.
inline constexpr char kPageFileName[] = "Kavolsek.html";

// The body of "/": the page file's bytes when it is a regular file that can be read (read anew
// on every request, shared with other readers, never waited for), else the built-in page; to be
// sent with one Send, which stops at a NUL byte.
std::string MainPage();

// The body of "/SeznamStanic": every station name as stored, in index order, unescaped. The
// names never change once loaded, so a server builds the list once and sends that.
std::shared_ptr<const CPreparedBody> PrepareStationList(const CTimetable& timetable);
// The same list as JSON in UTF-8, {"stanice": ["name", ...]}, built once likewise.
std::shared_ptr<const CPreparedBody> PrepareStationListJson(const CTimetable& timetable);
// Builds the list and sends it.
void WriteStationList(CChannel& channel, const CTimetable& timetable);

// The built-in main page: Windows-1250 text with CR LF line ends (resources/main_page.html).
std::string_view BuiltInMainPage();
