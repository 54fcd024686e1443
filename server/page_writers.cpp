// server/page_writers.cpp
#include "server/page_writers.h"

#include <fstream>

#include "server/response_buffer.h"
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
  channel.Send(body.View());
}

void WriteStationList(CChannel& channel, const CTimetable& timetable) {
  CResponseBuffer body;
  body.Append("<SeznamStanic>\r\n");
  for (const std::string& name : timetable.m_stationNames) {
    body.Append("  <Stanice>");
    body.Append(name);
    body.Append("</Stanice>\r\n");
  }
  body.Append("</SeznamStanic>");
  channel.Send(body.View());
}
