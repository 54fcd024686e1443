// server/page_writers.cpp
#include "server/page_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "search/json_text.h"
#include "search/response_buffer.h"
#include "timetable/timetable.h"

namespace {

// Reads the page file into `page` when it is a regular file that can be read to its end; false
// otherwise (`page` is then of no use). Opened for reading only, without any lock (so concurrent
// requests all get the file) and without waiting: a named pipe or a device in its place would
// otherwise hold the worker for ever.
bool ReadPageFile(CResponseBuffer& page) {
  const int file = open(kPageFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return false;
  struct stat status{};
  bool whole = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  while (whole) {
    char block[4096];
    ssize_t got = read(file, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    page.Append(std::string_view(block, static_cast<size_t>(got)));
  }
  close(file);
  return whole;
}

}  // namespace

std::string MainPage() {
  CResponseBuffer page;
  if (!ReadPageFile(page)) {
    page = CResponseBuffer();
    page.Append(BuiltInMainPage());
  }
  return page.Take();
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

std::shared_ptr<const CPreparedBody> PrepareStationListJson(const CTimetable& timetable) {
  size_t size = 32;
  for (const std::string& name : timetable.m_stationNames) size += 8 + name.size() * 2;  // most letters 1 or 2 bytes
  CResponseBuffer body;
  body.Reserve(size);
  body.Append("{\"stanice\": [");
  for (size_t s = 0; s < timetable.m_stationNames.size(); ++s) {
    body.Append(s == 0 ? "\r\n  " : ",\r\n  ");
    AppendJsonString(body, timetable.m_stationNames[s]);
  }
  body.Append(timetable.m_stationNames.empty() ? "]}" : "\r\n]}");
  return std::make_shared<const CPreparedBody>(body.Take());
}

void WriteStationList(CChannel& channel, const CTimetable& timetable) {
  channel.SendPrepared(PrepareStationList(timetable));
}
