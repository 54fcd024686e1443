// server/timetable_slot.cpp
#include "server/timetable_slot.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "server/failure_text.h"
#include "server/texts.h"
#include "timetable/load_report.h"

namespace {

using namespace server_texts;

// What the timetable holds, and a warning where it cannot be what the operator meant.
void ReportWhatWasLoaded(const CTimetable& timetable, CStatusTarget& status) {
  for (const std::string& line : DescribeLoad(timetable)) status.NotifyLog(line);
}

// Hands the heap's free pages back to the system once an old timetable is gone, so that what
// stays resident is the timetable in use.
void ReleaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

std::unique_ptr<LoadedTimetable> LoadTimetableFile(const std::string& path, CStatusTarget& status,
                                                   std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  auto loaded = std::make_unique<LoadedTimetable>();
  error = loaded->timetable.Load(path);
  if (!error.empty()) return nullptr;
  auto loadMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();
  status.NotifyLog(kLoaded + std::to_string(loadMilliseconds) + " ms].");
  ReportWhatWasLoaded(loaded->timetable, status);
  loaded->prepared = PrepareBodies(loaded->timetable);
  return loaded;
}

struct CTimetableSlot::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<const LoadedTimetable> current;
  bool reloadRequested = false;
  bool closed = false;
  bool freeing = false;                  // a thread waits in WaitForReloadRequest or will again
  std::vector<LoadedTimetable*> toFree;  // dropped by their last user, for that thread to free
};

// Frees a published timetable when its last snapshot is dropped: hands it to the waiting thread
// when there is one, else frees it here. Holds the state weakly, so a snapshot kept beyond the
// slot's life is still freed.
struct CTimetableSlot::CFreeTimetable {
  std::weak_ptr<Shared> shared;

  void operator()(LoadedTimetable* loaded) const;
};

void CTimetableSlot::CFreeTimetable::operator()(LoadedTimetable* loaded) const {
  if (std::shared_ptr<Shared> state = shared.lock()) {
    std::lock_guard lock(state->mutex);
    if (state->freeing) {
      try {
        state->toFree.push_back(loaded);
        state->changed.notify_all();
        return;
      } catch (const std::bad_alloc&) {
        // No room to hand it over: freed here after all.
      }
    }
  }
  delete loaded;
}

CTimetableSlot::CTimetableSlot() : m_shared(std::make_shared<Shared>()) {}

CTimetableSlot::~CTimetableSlot() {
  Close();
  Publish(nullptr);
}

std::shared_ptr<const LoadedTimetable> CTimetableSlot::Current() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->current;
}

void CTimetableSlot::Publish(std::unique_ptr<LoadedTimetable> loaded) {
  std::shared_ptr<const LoadedTimetable> next;
  if (loaded) next = std::shared_ptr<const LoadedTimetable>(loaded.release(), CFreeTimetable{m_shared});
  // The old timetable is let go outside the lock: its deleter takes the lock.
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->current.swap(next);
  }
}

void CTimetableSlot::RequestReload() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->reloadRequested = true;
  }
  m_shared->changed.notify_all();
}

void CTimetableSlot::ForgetReloadRequests() {
  std::lock_guard lock(m_shared->mutex);
  m_shared->reloadRequested = false;
}

bool CTimetableSlot::WaitForReloadRequest() {
  Shared& state = *m_shared;
  std::unique_lock lock(state.mutex);
  state.freeing = !state.closed;
  for (;;) {
    state.changed.wait(lock, [&] { return state.reloadRequested || state.closed || !state.toFree.empty(); });
    if (state.toFree.empty()) break;
    std::vector<LoadedTimetable*> toFree;
    toFree.swap(state.toFree);
    lock.unlock();
    for (LoadedTimetable* loaded : toFree) delete loaded;
    ReleaseFreeMemory();
    lock.lock();
  }
  if (state.closed) return false;
  state.reloadRequested = false;
  return true;
}

void CTimetableSlot::Close() {
  std::vector<LoadedTimetable*> toFree;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->closed = true;
    m_shared->freeing = false;
    toFree.swap(m_shared->toFree);
  }
  m_shared->changed.notify_all();
  for (LoadedTimetable* loaded : toFree) delete loaded;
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
      std::unique_ptr<LoadedTimetable> loaded = LoadTimetableFile(m_path, m_status, error);
      if (loaded) {
        m_slot.Publish(std::move(loaded));
        m_status.NotifyLog(kReloaded);
        continue;
      }
      m_status.NotifyLog(kCannotLoad + error);
    } catch (...) {
      // Out of memory with two timetables at once, say: the server goes on with the one it has.
      try {
        m_status.NotifyLog(kCannotLoad + CurrentFailureText());
      } catch (...) {
      }
    }
    try {
      m_status.NotifyLog(kReloadFailed);
    } catch (...) {
      // Not even the log line: the old timetable stays all the same.
    }
  }
}
