// server/server_control.h
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "server/file_handle.h"

class CTimetableSlot;

// A way into a running server from other threads: stop it, have it reload its timetable, and
// learn the port it listens on.
class CServerControl {
 public:
  CServerControl();
  ~CServerControl();
  CServerControl(const CServerControl&) = delete;
  CServerControl& operator=(const CServerControl&) = delete;

  // Asks the server to stop: it stops listening (new clients are refused), closes connections
  // that have sent nothing, finishes the requests it has and sends their answers within the
  // drain time (ServerParams::stopDrainMilliseconds), resets the answers still being sent after it
  // and returns from ServerThreadProc. A reload in progress is waited for only briefly, then left
  // behind (Timetable().LoadLeftBehind()). Any thread; not from a signal handler. Asked before the
  // server starts, it returns at once.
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
  void Reload();
  // The timetable that new requests are answered from (none while the server does not serve).
  CTimetableSlot& Timetable();

  // How many connections each event loop has taken since the server started, in the loops'
  // order (so tests can see how connections spread over the loops).
  std::vector<long> ConnectionsPerLoop() const;

  // For the server thread.
  void NoteConnection(size_t loop);
  int WakeHandle() const { return m_wakeHandle.Get(); }
  void SetListening(int port);
  void SetEnded();
  bool WaitForStop(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stop = false;
  bool m_ended = false;
  int m_port = -1;
  std::vector<long> m_connectionsPerLoop;
  const CFileHandle m_wakeHandle;  // readable once Stop was called
  const std::unique_ptr<CTimetableSlot> m_timetable;
};
