// server/server_thread.h
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "server/status_target.h"
#include "server/timetable_slot.h"

// What start-up hands to the server thread: the configured port and timetable path.
struct ServerParams {
  int port = 80;
  std::string timetablePath;  // Windows-1250 bytes, handed to the file system unchanged
  // The pause before the first notification, which gives a front end time to show its window.
  int startDelayMilliseconds = 500;
  // Answers that slow readers have not taken yet may hold this much memory together; beyond it,
  // complete requests wait for a worker until enough has been sent or given up. The event loops
  // have an equal share each, and a request waits when its loop's share is taken. All memory of
  // answers is then at most this plus one answer being built by each worker (bodies built once
  // for all answers, such as the station list, are not counted: they exist once).
  size_t pendingAnswerBytes = size_t{256} << 20;
  std::string bindAddress = "";  // an IPv4 address to listen on; empty: every local address
};

// A way into a running server from other threads: stop it, have it reload its timetable, and
// learn the port it listens on.
class CServerControl {
 public:
  CServerControl();
  ~CServerControl();
  CServerControl(const CServerControl&) = delete;
  CServerControl& operator=(const CServerControl&) = delete;

  // Asks the server to stop: it stops accepting, drops open connections and answers not yet
  // sent, waits for the answers being built and returns from ServerThreadProc. Any thread; not from a signal
  // handler. Asked before the server starts, it returns at once.
  void Stop();
  bool StopRequested() const;
  // Waits until the server listens and returns the port it bound; -1 when it ended without
  // listening (a failed load or listen, or a stop) or `timeout` passed first.
  int WaitForPort(std::chrono::milliseconds timeout) const;
  // Waits until ServerThreadProc has returned; false when `timeout` passed first.
  bool WaitForEnd(std::chrono::milliseconds timeout) const;
  // Asks the server to load its timetable file again, on a thread of its own, while requests go
  // on being answered from the timetable it has; once loaded, new requests are answered from
  // the new one. Asks made while a reload runs give one more reload after it; asks made before
  // the first load has started are answered by that load. Any thread; not from a signal handler.
  void Reload() { m_timetable.RequestReload(); }
  // The timetable that new requests are answered from (none while the server does not serve).
  CTimetableSlot& Timetable() { return m_timetable; }

  // For the server thread.
  int WakeHandle() const { return m_wakeHandle; }
  void SetListening(int port);
  void SetEnded();
  bool WaitForStop(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stop = false;
  bool m_ended = false;
  int m_port = -1;
  int m_wakeHandle = -1;  // readable once Stop was called
  CTimetableSlot m_timetable;
};

// The server's life, on a thread of its own: waits params.startDelayMilliseconds, loads the
// timetable, listens on the port, hides the status window and serves connections until
// accepting fails or `control` stops it. Every stage is reported through `status`; a failed
// load or listen ends in NotifyFatal. Returns 0.
int ServerThreadProc(ServerParams params, CStatusTarget& status, CServerControl& control);
// The same for a server that runs until the process ends.
int ServerThreadProc(ServerParams params, CStatusTarget& status);
