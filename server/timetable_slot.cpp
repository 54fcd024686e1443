// server/timetable_slot.cpp
#include "server/timetable_slot.h"

#include <chrono>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include "server/texts.h"

namespace {

using namespace server_texts;

// Whether the texts of `timetable` read as UTF-8 with letters beyond ASCII: valid UTF-8 with at
// least one multi-byte sequence, which Czech text in Windows-1250 practically never is.
bool LooksLikeUtf8(const CTimetable& timetable) {
  bool multiByte = false;
  auto valid = [&](std::string_view text) {
    for (size_t k = 0; k < text.size();) {
      const unsigned char lead = static_cast<unsigned char>(text[k]);
      const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
      if (length == 0 || (length == 2 && lead < 0xC2) || k + length > text.size()) return false;
      for (size_t c = 1; c < length; ++c) {
        if ((static_cast<unsigned char>(text[k + c]) & 0xC0) != 0x80) return false;
      }
      multiByte = multiByte || length > 1;
      k += length;
    }
    return true;
  };
  for (const std::string& name : timetable.m_stationNames) {
    if (!valid(name)) return false;
  }
  for (const std::string& name : timetable.m_lineNames) {
    if (!valid(name)) return false;
  }
  for (const LineRecord& line : timetable.m_lines) {
    for (const std::string& note : line.notes) {
      if (!valid(note)) return false;
    }
  }
  return multiByte;
}

// What the timetable holds, and a warning where it cannot be what the operator meant.
void ReportWhatWasLoaded(const CTimetable& timetable, CStatusTarget& status) {
  size_t stops = 0;
  for (const LineRecord& line : timetable.m_lines) stops += line.stops.size();
  status.NotifyLog(kLoadedCounts + std::to_string(timetable.m_stations.size()) + kLoadedStations +
                   std::to_string(timetable.m_lines.size()) + kLoadedLines + std::to_string(stops) + kLoadedStops);
  if (timetable.m_stations.empty()) status.NotifyLog(kNoStation);
  if (LooksLikeUtf8(timetable)) status.NotifyLog(kLooksLikeUtf8);
}

}  // namespace

std::shared_ptr<const LoadedTimetable> LoadTimetable(const std::string& path, CStatusTarget& status,
                                                     std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  auto loaded = std::make_shared<LoadedTimetable>();
  error = loaded->timetable.Load(path);
  if (!error.empty()) return nullptr;
  auto loadMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();
  status.NotifyLog(kLoaded + std::to_string(loadMilliseconds) + " ms].");
  ReportWhatWasLoaded(loaded->timetable, status);
  loaded->prepared = PrepareBodies(loaded->timetable);
  return loaded;
}

std::shared_ptr<const LoadedTimetable> CTimetableSlot::Current() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

void CTimetableSlot::Publish(std::shared_ptr<const LoadedTimetable> loaded) {
  // The old timetable is released outside the lock: when this was its last reference, freeing
  // it must not hold up the requests that take their snapshot meanwhile.
  {
    std::lock_guard lock(m_mutex);
    m_current.swap(loaded);
  }
}

void CTimetableSlot::RequestReload() {
  {
    std::lock_guard lock(m_mutex);
    m_reloadRequested = true;
  }
  m_changed.notify_all();
}

void CTimetableSlot::ForgetReloadRequests() {
  std::lock_guard lock(m_mutex);
  m_reloadRequested = false;
}

bool CTimetableSlot::WaitForReloadRequest() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_reloadRequested || m_closed; });
  if (m_closed) return false;
  m_reloadRequested = false;
  return true;
}

void CTimetableSlot::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

CTimetableReloader::CTimetableReloader(std::string path, CTimetableSlot& slot, CStatusTarget& status)
    : m_path(std::move(path)), m_slot(slot), m_status(status) {
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the server serves, but cannot reload.
  }
}

CTimetableReloader::~CTimetableReloader() {
  m_slot.Close();
  if (m_thread.joinable()) m_thread.join();
}

void CTimetableReloader::Run() {
  // An ask that comes while a load is in progress is kept, and gives one more load after it.
  while (m_slot.WaitForReloadRequest()) {
    try {
      m_status.NotifyLog(kReloading + m_path + ".");
      std::string error;
      std::shared_ptr<const LoadedTimetable> loaded = LoadTimetable(m_path, m_status, error);
      if (loaded) {
        m_slot.Publish(std::move(loaded));
        m_status.NotifyLog(kReloaded);
        continue;
      }
      m_status.NotifyLog(kCannotLoad + error);
    } catch (const std::exception& exception) {
      // Out of memory with two timetables at once, say: the server goes on with the one it has.
      m_status.NotifyLog(kCannotLoad + std::string(exception.what()));
    }
    m_status.NotifyLog(kReloadFailed);
  }
}
