// server/page_writers.cpp
#include "server/page_writers.h"

#include <fstream>

#include "search/response_buffer.h"
#include "timetable/timetable.h"

void WriteMainPage(CChannel& channel) {
  CResponseBuffer body;
  // Opened for reading only and without any lock, so concurrent requests all get the file.
  std::ifstream file(kPageFileName, std::ios::binary);
  if (file) {
    char block[4096];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
      body.Append(std::string_view(block, static_cast<size_t>(file.gcount())));
    }
  } else {
    body.Append(BuiltInMainPage());
  }
  channel.SendOwned(body.Take());
}

std::shared_ptr<const CPreparedBody> PrepareStationList(const CTimetable& timetable) {
  constexpr std::string_view kOpen = "<SeznamStanic>\r\n", kClose = "</SeznamStanic>";
  constexpr std::string_view kNameOpen = "  <Stanice>", kNameClose = "</Stanice>\r\n";
  size_t size = kOpen.size() + kClose.size();
  for (const std::string& name : timetable.m_stationNames) {
    size += kNameOpen.size() + name.size() + kNameClose.size();
  }
  CResponseBuffer body;
  body.Reserve(size + 2);  // room for the CR LF that a keeping channel adds
  body.Append(kOpen);
  for (const std::string& name : timetable.m_stationNames) {
    body.Append(kNameOpen);
    body.Append(name);
    body.Append(kNameClose);
  }
  body.Append(kClose);
  return std::make_shared<const CPreparedBody>(body.Take());
}

void WriteStationList(CChannel& channel, const CTimetable& timetable) {
  channel.SendPrepared(PrepareStationList(timetable));
}
