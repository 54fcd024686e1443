// server/timetable_slot.h
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/request.h"
#include "server/status_target.h"
#include "timetable/timetable.h"

// A timetable as the server answers from it: the store and the bodies prepared from it at load.
// Never changed once loaded; any number of threads read it at once.
struct LoadedTimetable {
  CTimetable timetable;
  PreparedBodies prepared;
};

// Loads the timetable file at `path` and prepares its bodies, logging the time it took and what
// was loaded ("Načítání jízdních řádů dokončeno [N ms].", the counts, the warnings). Null, with
// the load's error text in `error`, when the file cannot be loaded; an exception (out of memory)
// passes through.
std::shared_ptr<const LoadedTimetable> LoadTimetable(const std::string& path, CStatusTarget& status,
                                                     std::string& error);

// The timetable that new requests are answered from, and the requests to load it again.
//
// Threads: every member may be called from any thread. A request takes a snapshot with
// Current() once, when it is handed over to be answered, and answers wholly from it; a reload
// publishes the new timetable for the requests after it, and the old one is freed when the last
// snapshot of it is dropped. Asks for a reload made while none has started yet count as one.
class CTimetableSlot {
 public:
  std::shared_ptr<const LoadedTimetable> Current() const;
  void Publish(std::shared_ptr<const LoadedTimetable> loaded);

  // Asks for one more load of the file. Not from a signal handler.
  void RequestReload();
  // For the server, as its first load starts: that load reads the file anyway, so the asks
  // made before it need no load of their own.
  void ForgetReloadRequests();
  // Waits until a reload is asked for and takes the ask (true), or until Close (false).
  bool WaitForReloadRequest();
  // Ends the waits for good.
  void Close();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::shared_ptr<const LoadedTimetable> m_current;
  bool m_reloadRequested = false;
  bool m_closed = false;
};

// A thread of its own (never an event loop or a worker) that loads the timetable at `path`
// again each time `slot` is asked to, while the requests go on being answered from the one in
// the slot: "Znovu načítám jízdní řády <path>.", the load's lines, then the new timetable is
// published, or on failure "Nelze načíst jízdní řády: <error>" and the old one stays. The
// destructor closes the slot and waits for a load in progress to end.
class CTimetableReloader {
 public:
  CTimetableReloader(std::string path, CTimetableSlot& slot, CStatusTarget& status);
  ~CTimetableReloader();
  CTimetableReloader(const CTimetableReloader&) = delete;
  CTimetableReloader& operator=(const CTimetableReloader&) = delete;

 private:
  void Run();

  const std::string m_path;
  CTimetableSlot& m_slot;
  CStatusTarget& m_status;
  std::thread m_thread;
};
