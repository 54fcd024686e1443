// tests/hostile/console_server.h
//
// What the black-box server tests need: the console server as a child process in a folder of
// its own, and a loopback HTTP client whose every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/test_files.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The console program, started in a fresh temporary folder that holds "Kavolsek.ini" =
// "0 <absolute path of timetable.xml in that folder>" (port 0: the system picks one), with stdin
// from /dev/null (which confirms the settings as they stand). Its stdout, lines of
// "YYYY-MM-DD HH:MM:SS: <text in UTF-8>", is read on a thread of its own for as long as it runs,
// so that the server never waits on a full pipe; the line "Server spuštěn na portu <N>." gives
// the port. The process is ended with SIGTERM (SIGKILL after a grace period) at the latest when
// this object goes away; it also dies with the test process. With `openFileLimit` above 0, the
// server may open that many files at most (soft and hard limit alike).
class CConsoleServer {
 public:
  explicit CConsoleServer(const std::string& timetableBytes, long openFileLimit = 0);
  ~CConsoleServer();
  CConsoleServer(const CConsoleServer&) = delete;
  CConsoleServer& operator=(const CConsoleServer&) = delete;

  // "" once the server listens; else why it does not.
  const std::string& StartError() const { return m_startError; }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  const CTempDir& Dir() const { return m_dir; }

  // True while the process has not ended.
  bool Running();
  // From /proc/<pid>/status; -1 when it cannot be read.
  long Threads() const;
  long ResidentKilobytes() const;
  // Number of stdout lines read so far, and the last few of them (for failure messages).
  long LineCount() const;
  std::string LastLines() const;

  // SIGTERM, then waits up to `grace` for the end; SIGKILL after that. Returns how it ended:
  // "exit 0", "exit 1", "signal 9", ... (the same text on later calls).
  std::string Stop(milliseconds grace = milliseconds(5000));

 private:
  void ReadOutput(int fd);

  CTempDir m_dir;
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_startError;
  std::string m_ended;
  std::thread m_reader;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_lastLines;  // ring of the latest lines
  long m_lineCount = 0;
  bool m_outputClosed = false;
};

// The console's path: KAVOLSEK_CONSOLE_PATH as given to the build.
std::string ConsolePath();

// The project's sample timetable, and one with thousands of long station names added, whose
// station list is several megabytes (more than the socket buffers hold).
std::string SampleTimetable();
std::string BigTimetable();

// The exact body of "/SeznamStanic" for a timetable file: the list and the CR LF after it.
std::string StationListBody(const std::string& timetableBytes);
// Two station names of the timetable that one line joins (first stop to last), for searches.
std::pair<std::string, std::string> ConnectedStations(const std::string& timetableBytes);

// A query value: every byte but letters and digits as %XX, a blank as '+'.
std::string PercentEncode(std::string_view bytes);

// Raises this process's open-file limit (inherited by servers started after it) to at least
// `wanted`, within the hard limit. False when the hard limit is lower.
bool RaiseOpenFileLimit(long wanted);

// A connected TCP socket to 127.0.0.1:port (close-on-exec), or -1.
int ConnectLoopback(int port);

struct CAnswer {
  std::string bytes;      // everything received
  bool closed = false;    // the peer closed in order (FIN) after sending
  bool reset = false;     // the connection was reset
  bool timedOut = false;  // neither happened within the limit
  bool sendFailed = false;
  double seconds = 0;

  std::string Head() const;  // the status line and header lines, up to the blank line
  std::string Body() const;  // what follows the blank line
  bool IsError() const;      // "HTTP/1.0 200 OK" and a body "<Chyba>...</Chyba>\r\n"
  std::string Describe() const;
};

// Sends all of `bytes` without reading anything; false when the peer stops taking them.
bool SendAll(int fd, std::string_view bytes, milliseconds limit);
// Sends `request` on `fd` (as much as the peer takes) while reading whatever comes back, until
// the peer closes or `limit` passes. Closes `fd` when `closeAfter`.
CAnswer Exchange(int fd, std::string_view request, milliseconds limit, bool closeAfter = true);
// The same on a new connection; a failed connect gives an answer with neither flag set.
CAnswer Request(int port, std::string_view request, milliseconds limit);
// Reads from every one of `fds` at once (their requests already sent) until each peer closes or
// resets, or `limit` passes; closes them all. One answer per socket, in their order; `seconds`
// counts from the call. A socket of -1 gives an answer with neither flag set.
std::vector<CAnswer> ReadAll(const std::vector<int>& fds, milliseconds limit);
