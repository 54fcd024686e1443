// server/timetable_slot.cpp
#include "server/timetable_slot.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "server/failure_text.h"
#include "server/texts.h"
#include "text/cp1250.h"
#include "text/utf8.h"
#include "timetable/free_memory.h"
#include "timetable/load_report.h"

namespace {

using namespace server_texts;

// What the timetable holds, and a warning where it cannot be what the operator meant.
void ReportWhatWasLoaded(const CTimetable& timetable, CStatusTarget& status) {
  for (const std::string& line : DescribeLoad(timetable)) status.NotifyLog(line);
  const int32_t today = DayWhereItRuns(timetable, static_cast<int64_t>(std::time(nullptr)) / 60);
  if (const std::string warning = ValidityWarning(timetable, today); !warning.empty()) status.NotifyLog(warning);
}

// What a path that is not a regular file names, for the operator.
const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return kKindPipe;
  if (S_ISDIR(mode)) return kKindFolder;
  if (S_ISSOCK(mode)) return kKindSocket;
  return kKindDevice;
}

// The name clients are told: the file's or folder's own name, without the path ("feeds" for
// "feeds/" or for "." in that folder).
std::string TimetableName(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  full = (error ? std::filesystem::path(path) : full).lexically_normal();
  if (!full.has_filename()) full = full.parent_path();
  // The file system's names are UTF-8 on most systems; the answers speak Windows-1250.
  const std::string name = full.filename().string();
  std::string converted;
  if (!IsMultiByteUtf8(name)) return name;
  Utf8ToCp1250(name, converted);
  return converted;
}

}  // namespace

std::unique_ptr<LoadedTimetable> LoadTimetableFile(const std::string& path, const GtfsOptions& options,
                                                   CStatusTarget& status, std::string& error) {
  // Opening a named pipe waits for a writer, and reading a device may never end: the type is
  // checked first, without opening. A folder is a GTFS feed's, or one of several feeds'. A path
  // that cannot be examined is left to the load, which reports it as it reports a file it cannot
  // open.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    error = kNotARegularFile + path + kNotARegularFileBut + FileKind(info.st_mode) + "!";
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  auto loaded = std::make_unique<LoadedTimetable>();
  error = loaded->timetable.Load(path, options);
  if (!error.empty()) return nullptr;
  auto loadMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();
  status.NotifyLog(kLoaded + std::to_string(loadMilliseconds) + " ms].");
  ReportWhatWasLoaded(loaded->timetable, status);
  TimetableOrigin origin;
  origin.name = TimetableName(path);
  origin.loadedAt = std::time(nullptr);
  origin.loadMilliseconds = loadMilliseconds;
  loaded->prepared = PrepareBodies(loaded->timetable, origin);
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
  int alive = 0;                         // published and not freed yet (toFree included)
  bool leftBehind = false;               // a reloader gave up waiting for its thread

  // Puts `loaded` in place of the current timetable; with `unlessClosed`, only while the slot
  // is open (else it is freed). Whether it was put in place.
  static bool Publish(const std::shared_ptr<Shared>& shared, std::unique_ptr<LoadedTimetable> loaded,
                      bool unlessClosed);
  bool WaitForReloadRequest();
  void Close();
  // Frees `dropped` outside the lock, then counts them gone.
  void Free(std::vector<LoadedTimetable*>& dropped, std::unique_lock<std::mutex>& lock);
};

// Frees a published timetable when its last snapshot is dropped: hands it to the waiting thread
// when there is one, else frees it here. Holds the state weakly, so a snapshot kept beyond the
// slot's life is still freed.
struct CTimetableSlot::CFreeTimetable {
  std::weak_ptr<Shared> shared;

  void operator()(LoadedTimetable* loaded) const;
};

void CTimetableSlot::CFreeTimetable::operator()(LoadedTimetable* loaded) const {
  std::shared_ptr<Shared> state = shared.lock();
  if (state) {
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
  if (state) {
    {
      std::lock_guard lock(state->mutex);
      --state->alive;
    }
    state->changed.notify_all();
  }
}

bool CTimetableSlot::Shared::Publish(const std::shared_ptr<Shared>& shared, std::unique_ptr<LoadedTimetable> loaded,
                                     bool unlessClosed) {
  std::shared_ptr<const LoadedTimetable> next;
  if (loaded) {
    // Counted before the deleter exists: should making the pointer fail, the deleter runs and
    // counts it gone.
    {
      std::lock_guard lock(shared->mutex);
      ++shared->alive;
    }
    next = std::shared_ptr<const LoadedTimetable>(loaded.release(), CFreeTimetable{shared});
  }
  bool published = false;
  {
    std::lock_guard lock(shared->mutex);
    published = !(unlessClosed && shared->closed);
    if (published) shared->current.swap(next);
  }
  // The old timetable (or the one not put in place) is let go outside the lock: its deleter
  // takes the lock.
  next.reset();
  return published;
}

void CTimetableSlot::Shared::Free(std::vector<LoadedTimetable*>& dropped, std::unique_lock<std::mutex>& lock) {
  if (dropped.empty()) return;
  lock.unlock();
  for (LoadedTimetable* loaded : dropped) delete loaded;
  ReleaseFreeMemory();
  lock.lock();
  alive -= static_cast<int>(dropped.size());
  dropped.clear();
  changed.notify_all();
}

bool CTimetableSlot::Shared::WaitForReloadRequest() {
  std::unique_lock lock(mutex);
  freeing = !closed;
  for (;;) {
    // A load starts only when the timetable in use is the only one: with an old one still held
    // by a request, the load would make a third.
    changed.wait(lock, [&] { return closed || !toFree.empty() || (reloadRequested && alive <= 1); });
    if (toFree.empty()) break;
    std::vector<LoadedTimetable*> dropped;
    dropped.swap(toFree);
    Free(dropped, lock);
  }
  if (closed) return false;
  reloadRequested = false;
  return true;
}

void CTimetableSlot::Shared::Close() {
  std::unique_lock lock(mutex);
  closed = true;
  freeing = false;
  std::vector<LoadedTimetable*> dropped;
  dropped.swap(toFree);
  changed.notify_all();
  Free(dropped, lock);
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
  Shared::Publish(m_shared, std::move(loaded), false);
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

bool CTimetableSlot::WaitForReloadRequest() { return m_shared->WaitForReloadRequest(); }

void CTimetableSlot::Close() { m_shared->Close(); }

int CTimetableSlot::Alive() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->alive;
}

bool CTimetableSlot::LoadLeftBehind() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->leftBehind;
}

struct CTimetableReloader::Job {
  std::string path;
  GtfsOptions options;
  std::shared_ptr<CTimetableSlot::Shared> slot;
  // The front end's, until the thread is left behind; then null and empty, and reports go
  // nowhere. A report runs under the mutex, so none is in progress once they are taken away.
  std::mutex reportMutex;
  CStatusTarget* status = nullptr;
  ReloadHooks hooks;
  // Set by the thread as it ends, for the destructor's brief wait.
  std::mutex endMutex;
  std::condition_variable endChanged;
  bool ended = false;

  void Hook(std::function<void()> ReloadHooks::*which) {
    std::lock_guard lock(reportMutex);
    if (hooks.*which) (hooks.*which)();
  }
};

namespace {

// The reload thread's view of the front end's status target: each call is passed on while the
// target is there, and dropped once the thread has been left behind.
class CForwardingStatusTarget : public CStatusTarget {
 public:
  CForwardingStatusTarget(std::mutex& mutex, CStatusTarget*& target) : m_mutex(mutex), m_target(target) {}

  void NotifyLog(const std::string& text) override { Pass([&](CStatusTarget& target) { target.NotifyLog(text); }); }
  void NotifyBusy() override { Pass([](CStatusTarget& target) { target.NotifyBusy(); }); }
  void NotifyIdle() override { Pass([](CStatusTarget& target) { target.NotifyIdle(); }); }
  void NotifyFatal(const std::string& text) override { Pass([&](CStatusTarget& target) { target.NotifyFatal(text); }); }
  void NotifyHide() override { Pass([](CStatusTarget& target) { target.NotifyHide(); }); }

 private:
  template <typename Call>
  void Pass(Call call) {
    std::lock_guard lock(m_mutex);
    if (m_target != nullptr) call(*m_target);
  }

  std::mutex& m_mutex;
  CStatusTarget*& m_target;
};

}  // namespace

CTimetableReloader::CTimetableReloader(std::string path, GtfsOptions options, CTimetableSlot& slot,
                                       CStatusTarget& status, ReloadHooks hooks)
    : m_job(std::make_shared<Job>()) {
  m_job->path = std::move(path);
  m_job->options = options;
  m_job->slot = slot.m_shared;
  m_job->status = &status;
  m_job->hooks = std::move(hooks);
  try {
    m_thread = std::thread([job = m_job] { Run(job); });
  } catch (const std::system_error&) {
    // No thread to spare: the server serves, but cannot reload.
  }
}

CTimetableReloader::~CTimetableReloader() {
  m_job->slot->Close();
  if (!m_thread.joinable()) return;
  bool ended = false;
  {
    std::unique_lock lock(m_job->endMutex);
    ended = m_job->endChanged.wait_for(lock, kLeaveBehindAfter, [this] { return m_job->ended; });
  }
  if (ended) {
    m_thread.join();
    return;
  }
  // A load that does not end soon is of no use to a server that stops: it is left to end by
  // itself, cut off from the front end.
  {
    std::lock_guard lock(m_job->reportMutex);
    m_job->status = nullptr;
    m_job->hooks = ReloadHooks{};
  }
  {
    std::lock_guard lock(m_job->slot->mutex);
    m_job->slot->leftBehind = true;
  }
  m_thread.detach();
}

void CTimetableReloader::Run(const std::shared_ptr<Job>& job) {
  CForwardingStatusTarget status(job->reportMutex, job->status);
  // An ask that comes while a load is in progress is kept, and gives one more load after it.
  while (job->slot->WaitForReloadRequest()) {
    try {
      job->Hook(&ReloadHooks::started);
      status.NotifyLog(kReloading + job->path + ".");
      std::string error;
      std::unique_ptr<LoadedTimetable> loaded = LoadTimetableFile(job->path, job->options, status, error);
      if (loaded) {
        // Once the slot is closed the server is stopping: the new timetable is of no use.
        if (CTimetableSlot::Shared::Publish(job->slot, std::move(loaded), true)) status.NotifyLog(kReloaded);
        job->Hook(&ReloadHooks::ended);
        continue;
      }
      status.NotifyLog(kCannotLoad + error);
    } catch (...) {
      // Out of memory with two timetables at once, say: the server goes on with the one it has.
      try {
        status.NotifyLog(kCannotLoad + CurrentFailureText());
      } catch (...) {
      }
    }
    try {
      status.NotifyLog(kReloadFailed);
      job->Hook(&ReloadHooks::ended);
    } catch (...) {
      // Not even the log line: the old timetable stays all the same.
    }
  }
  {
    std::lock_guard lock(job->endMutex);
    job->ended = true;
  }
  job->endChanged.notify_all();
}
