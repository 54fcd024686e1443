// server/timetable_slot.h
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/request.h"
#include "server/status_target.h"
#include "timetable/gtfs_loader.h"
#include "timetable/timetable.h"

// A timetable as the server answers from it: the store and the bodies prepared from it at load.
// Never changed once loaded; any number of threads read it at once.
struct LoadedTimetable {
  CTimetable timetable;
  PreparedBodies prepared;
};

// Loads the timetable file at `path` and prepares its bodies, logging the time it took and what
// was loaded ("Načítání jízdních řádů dokončeno [N ms].", the counts, the warnings). Null, with
// the load's error text in `error`, when the file cannot be loaded; a path that names anything
// but a regular file or a folder (GTFS) - a named pipe, a device - is refused before it is opened,
// so the load never waits for a writer. `options` say how GTFS stations are joined by walks. An
// exception (out of memory) passes through.
std::unique_ptr<LoadedTimetable> LoadTimetableFile(const std::string& path, const GtfsOptions& options,
                                                   CStatusTarget& status, std::string& error);

// The timetable that new requests are answered from, and the asks to load it again.
//
// Threads: every member may be called from any thread. A request takes a snapshot with
// Current() once, when it is handed over to be answered, and answers wholly from it; Publish
// puts a new timetable in place for the requests after it, and the old one is freed when the
// last snapshot of it is dropped. Freeing a large timetable takes tens of milliseconds, which an
// event loop or a worker that happens to drop the last snapshot must not spend: while a thread
// waits in WaitForReloadRequest, that thread frees it instead.
//
// Memory: at most two timetables exist at once, the one in use and one more. A reload is let
// start only when no old timetable is left (WaitForReloadRequest waits for the last request
// holding it), so the one it loads is the second.
class CTimetableSlot {
 public:
  CTimetableSlot();
  ~CTimetableSlot();
  CTimetableSlot(const CTimetableSlot&) = delete;
  CTimetableSlot& operator=(const CTimetableSlot&) = delete;

  std::shared_ptr<const LoadedTimetable> Current() const;
  // Puts `loaded` in place of the current timetable; null leaves the slot empty.
  void Publish(std::unique_ptr<LoadedTimetable> loaded);

  // Asks for one more load of the file; asks made while none has started yet count as one.
  // Not from a signal handler.
  void RequestReload();
  // For the server, as its first load starts: that load reads the file anyway, so the asks
  // made before it need no load of their own.
  void ForgetReloadRequests();
  // Waits until a reload is asked for and no timetable but the current one exists, and takes
  // the ask (true), or until Close (false); frees meanwhile the timetables whose last snapshot
  // was dropped.
  bool WaitForReloadRequest();
  // Ends the waits for good; from then on a timetable is freed by whoever drops it last.
  void Close();

  // How many timetables exist: the current one, old ones some request still holds, and one
  // being freed.
  int Alive() const;
  // True once a reloader has given up waiting for a load that did not end (a file system that
  // does not answer): its thread still runs, so the process should end without waiting for it.
  bool LoadLeftBehind() const;

 private:
  friend class CTimetableReloader;
  struct Shared;          // the state, shared with the deleter of each published timetable
  struct CFreeTimetable;  // that deleter
  std::shared_ptr<Shared> m_shared;
};

// What a front end may want to know of reloads, for a service manager that tracks them: told on
// the reload thread when a load starts and when it has ended, loaded or not. Each must return
// promptly; either may be empty.
struct ReloadHooks {
  std::function<void()> started;
  std::function<void()> ended;
};

// A thread of its own (never an event loop or a worker) that loads the timetable at `path`
// again each time `slot` is asked to, while the requests go on being answered from the one in
// the slot: "Znovu načítám jízdní řády <path>.", the load's lines, then the new timetable is
// published, or on failure "Nelze načíst jízdní řády: <error>" and the old one stays. Between
// loads it frees the old timetables once their last request has ended.
//
// The destructor closes the slot and waits for the thread only briefly (kLeaveBehindAfter): a
// load still running then (a file system that does not answer, or just a large file) is left
// behind to end by itself. Its thread then reports nothing more through `status` or the hooks,
// publishes nothing, frees what it loaded and touches neither the slot object nor this one, only
// state it shares; the slot's LoadLeftBehind() tells the program not to wait for it.
class CTimetableReloader {
 public:
  static constexpr std::chrono::milliseconds kLeaveBehindAfter{300};

  CTimetableReloader(std::string path, GtfsOptions options, CTimetableSlot& slot, CStatusTarget& status,
                     ReloadHooks hooks = {});
  ~CTimetableReloader();
  CTimetableReloader(const CTimetableReloader&) = delete;
  CTimetableReloader& operator=(const CTimetableReloader&) = delete;

 private:
  struct Job;  // what the thread uses, shared with it so that it may outlive this object
  static void Run(const std::shared_ptr<Job>& job);

  std::shared_ptr<Job> m_job;
  std::thread m_thread;
};
