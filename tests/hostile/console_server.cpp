// tests/hostile/console_server.cpp
#include "tests/hostile/console_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "timetable/timetable.h"

namespace {

// How many of the latest output lines are kept for failure messages.
constexpr size_t kKeptLines = 40;
// 64 MiB is 67,108,864 bytes. Bytes past it are still read but dropped; the size check comes
// before appending, so an answer can pass it by up to one 64 KiB read.
constexpr size_t kMaxAnswerBytes = size_t{64} << 20;
// "Server spuštěn na portu " in UTF-8, as the console prints it.
constexpr std::string_view kListening = "Server spu\xC5\xA1t\xC4\x9Bn na portu ";

// Scans /proc/<pid>/status word by word for `key`, colon included, and returns the number after
// it. For VmRSS that is the kilobyte count before the unit word. It returns -1 when the file
// cannot be opened or the key is absent.
long StatusField(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      long value = -1;
      status >> value;
      return value;
    }
  }
  return -1;
}

// Turns a waitpid status into the text that Stop returns, for example "exit 0" or "signal 9".
std::string WaitStatusText(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

std::string ConsolePath() { return KAVOLSEK_CONSOLE_PATH; }

// Writes the timetable and the settings file, starts the console with its stdout on a pipe, and
// waits for the listening line. On any failure m_startError says why, and the object still works
// with Stop and the destructor.
CConsoleServer::CConsoleServer(const std::string& timetableBytes, long openFileLimit) {
  const std::string timetablePath = m_dir.Write("timetable.xml", timetableBytes);
  m_dir.Write("Kavolsek.ini", "0 " + timetablePath);
  const std::string program = ConsolePath();
  const std::string folder = m_dir.path().string();
  if (access(program.c_str(), X_OK) != 0) {
    m_startError = "no console program at " + program;
    return;
  }

  int output[2];
  // Both pipe ends are close-on-exec, so the console inherits neither. The dup2 below gives the
  // child a stdout that does survive exec.
  if (pipe2(output, O_CLOEXEC) != 0) {
    m_startError = "pipe failed";
    return;
  }
  // Taken before fork. If the test process dies before prctl takes effect, the child sees a
  // different parent and exits instead of running on unwatched.
  const pid_t parent = getpid();
  m_pid = fork();
  if (m_pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    int null = open("/dev/null", O_RDONLY);
    // stdin comes from /dev/null, stdout goes to the pipe and stderr is inherited. Exit 126 marks
    // a setup failure and 127 a failed exec; both show in Stop's text.
    if (null < 0 || dup2(null, 0) < 0 || dup2(output[1], 1) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    sigset_t none;
    sigemptyset(&none);
    // The child inherits the forking thread's signal mask, and the mask survives exec. Clearing it
    // lets the SIGTERM from Stop take effect.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (openFileLimit > 0) {
      // Setting the soft and hard limits alike keeps the server from raising its own limit back.
      rlimit limit{static_cast<rlim_t>(openFileLimit), static_cast<rlim_t>(openFileLimit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  // The parent's copy of the write end must be closed, or the reader would never see end of file
  // after the console exits.
  close(output[1]);
  if (m_pid < 0) {
    close(output[0]);
    m_startError = "fork failed";
    return;
  }
  // The reader thread uses `this`, so the destructor must join it before the members go away.
  m_reader = std::thread([this, fd = output[0]] { ReadOutput(fd); });

  std::unique_lock<std::mutex> lock(m_mutex);
  // wait_for with a predicate returns the predicate's value. True with m_port still 0 means the
  // output closed first; false means 60 s passed.
  const bool listening = m_changed.wait_for(lock, seconds(60), [&] { return m_port != 0 || m_outputClosed; });
  if (m_port == 0) {
    m_startError = listening ? "the console ended its output without listening" : "no listening line within 60 s";
    std::string lines;
    for (const std::string& line : m_lastLines) lines += "\n  " + line;
    m_startError += "; its last lines:" + lines;
  }
}

// Stop comes first: it ends the child, which closes the pipe, so ReadOutput's read returns 0 and
// the thread can be joined. Joining first would wait for as long as the server runs.
CConsoleServer::~CConsoleServer() {
  Stop();
  if (m_reader.joinable()) m_reader.join();
}

// Runs on m_reader until the pipe ends. It splits the bytes into lines, strips a trailing CR,
// counts the lines and keeps the last kKeptLines; until a port is known, it also looks for the
// listening text.
void CConsoleServer::ReadOutput(int fd) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    // Handles each complete line in turn. `start` ends just past the last newline, and the rest
    // waits in `pending` for the next read.
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_lineCount;
      if (m_port == 0) {
        // The prompts before the log may share a line with it: look for the text anywhere.
        size_t at = line.find(kListening);
        // atoi reads the digits after the text and stops at the first non-digit, so a line ending
        // in 40123. gives 40123. A line without digits gives 0, and the search goes on.
        if (at != std::string::npos) m_port = std::atoi(line.c_str() + at + kListening.size());
        if (m_port != 0) m_changed.notify_all();
      }
      // Erasing the oldest line keeps the vector at 40 entries at most.
      if (m_lastLines.size() == kKeptLines) m_lastLines.erase(m_lastLines.begin());
      m_lastLines.push_back(std::move(line));
    }
    pending.erase(0, start);
    if (pending.size() > (1 << 20)) pending.clear();  // no line end for a megabyte: not a log line
  }
  // Setting the flag under the lock and notifying wakes the constructor's wait when the console
  // ends without a port line.
  close(fd);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_outputClosed = true;
  m_changed.notify_all();
}

// Once the child has been reaped, m_ended holds its end and waitpid is not called again. A waitpid
// error (-1) also counts as not running.
bool CConsoleServer::Running() {
  if (m_pid <= 0 || !m_ended.empty()) return false;
  int status = 0;
  pid_t done = waitpid(m_pid, &status, WNOHANG);
  if (done == m_pid) {
    m_ended = WaitStatusText(status);
    return false;
  }
  return done == 0;
}

// Meaningful only while the child lives. After it is reaped, the status file is gone and -1 comes
// back.
long CConsoleServer::Threads() const { return StatusField(m_pid, "Threads:"); }
long CConsoleServer::ResidentKilobytes() const { return StatusField(m_pid, "VmRSS:"); }

long CConsoleServer::LineCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lineCount;
}

std::string CConsoleServer::LastLines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string text;
  for (const std::string& line : m_lastLines) text += "  " + line + "\n";
  return text;
}

// With no child, it returns the start error, or "not started" when there is none; with a child
// already reaped, it returns the stored end. Otherwise it sends SIGTERM and checks every 10 ms
// until `grace` passes, about 500 checks at the default 5000 ms. It then sends SIGKILL and makes a
// blocking wait.
std::string CConsoleServer::Stop(milliseconds grace) {
  if (m_pid <= 0) return m_startError.empty() ? "not started" : m_startError;
  if (!Running()) return m_ended;
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) return m_ended = WaitStatusText(status);
    std::this_thread::sleep_for(milliseconds(10));  // polling the child's end, bounded by `grace`
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  return m_ended = "killed after SIGTERM was ignored (" + WaitStatusText(status) + ")";
}

std::string SampleTimetable() { return ReadWholeFile(std::string(KAVOLSEK_SOURCE_DIR) + "/sample/Kavolsek.xml"); }

// Adds 300 lines, G0 to G299, of 100 stops each: 30,000 stations named Generated 00000 to
// Generated 29999. Each name is padded with 180 x to 196 bytes. Departure times are not
// zero-padded: stop 75 gives 1:15 and stop 5 gives 0:5.
std::string BigTimetable() {
  std::string text = SampleTimetable();
  const std::string padding(180, 'x');
  char name[64];
  for (int line = 0; line < 300; ++line) {
    text += "<Linka cislo=\"G" + std::to_string(line) + "\">\n";
    for (int stop = 0; stop < 100; ++stop) {
      std::snprintf(name, sizeof name, "Generated %05d ", line * 100 + stop);
      text += "  <Stanice odjezd=\"" + std::to_string(stop / 60) + ":" + std::to_string(stop % 60) + "\">" + name +
              padding + "</Stanice>\n";
    }
  }
  return text;
}

// Loads the bytes with CTimetable and lists m_stationNames in their stored order. Each line ends
// in CR LF, as the server's answer body is expected to.
std::string StationListBody(const std::string& timetableBytes) {
  CTimetable timetable;
  if (!timetable.LoadFromBytes(timetableBytes.data(), timetableBytes.size()).empty()) return "(timetable does not load)";
  std::string body = "<SeznamStanic>\r\n";
  for (const std::string& name : timetable.m_stationNames) body += "  <Stanice>" + name + "</Stanice>\r\n";
  return body + "</SeznamStanic>\r\n";
}

// Returns the first and last stops of the first line that has at least two stops. A timetable that
// fails to load or has no such line gives two empty names.
std::pair<std::string, std::string> ConnectedStations(const std::string& timetableBytes) {
  CTimetable timetable;
  timetable.LoadFromBytes(timetableBytes.data(), timetableBytes.size());
  for (const LineRecord& line : timetable.m_lines) {
    if (line.stops.size() >= 2) {
      return {timetable.m_stationNames[line.stops.front().station], timetable.m_stationNames[line.stops.back().station]};
    }
  }
  return {"", ""};
}

// For example, "a b/" becomes "a+b%2F". '/' is 0x2F, so its high nibble 2 and low nibble 15 index
// kHex; bytes of 128 and up also become one %XX each.
std::string PercentEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      text += static_cast<char>(c);
    } else if (c == ' ') {
      text += '+';
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

// If the soft limit is already at least `wanted`, it returns true with no change. If the hard
// limit is below `wanted`, it returns false. Otherwise only the soft limit is set to `wanted`.
bool RaiseOpenFileLimit(long wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= static_cast<rlim_t>(wanted)) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(wanted)) return false;
  limit.rlim_cur = static_cast<rlim_t>(wanted);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A connect whose handshake stalls gives up after the kernel's own bound, well below a minute
  // on loopback; the callers' deadlines cover the rest.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Example: for "HTTP/1.0 200 OK", CR LF, CR LF, then X, the blank line is found at 15. Head keeps
// the first 17 bytes, which is the status line with its CR LF, and Body starts at 19, giving X.
// Without a blank line, Head is everything and Body is empty.
std::string CAnswer::Head() const {
  size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? bytes : bytes.substr(0, end + 2);
}

std::string CAnswer::Body() const {
  size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? "" : bytes.substr(end + 4);
}

// closed must be set as well, so a cut-off answer never counts as an error. The size check keeps
// the compare inside the body.
bool CAnswer::IsError() const {
  const std::string body = Body();
  return closed && bytes.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 && body.rfind("<Chyba>", 0) == 0 && body.size() >= 10 &&
         body.compare(body.size() - 10, 10, "</Chyba>\r\n") == 0;
}

// The end is named by the first of closed, reset or timed out that holds; none of them means the
// connect failed. The first 300 bytes follow, with control bytes other than newline shown as dots.
std::string CAnswer::Describe() const {
  std::string text = closed ? "closed" : reset ? "reset" : timedOut ? "timed out" : "not connected";
  text += " after " + std::to_string(seconds) + " s, " + std::to_string(bytes.size()) + " bytes";
  if (sendFailed) text += ", send failed";
  std::string start = bytes.substr(0, 300);
  for (char& c : start) {
    if (static_cast<unsigned char>(c) < 32 && c != '\n') c = '.';
  }
  return text + ": " + start;
}

// Waits for writability before each non-blocking send, using what is left of the one deadline. A
// poll timeout, a poll error or a hard send error gives false, while EAGAIN and EINTR retry.
bool SendAll(int fd, std::string_view bytes, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd watch{fd, POLLOUT, 0};
    if (left <= 0 || poll(&watch, 1, static_cast<int>(left)) <= 0) return false;
    ssize_t done = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done > 0) {
      sent += static_cast<size_t>(done);
    } else if (done < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Sets O_NONBLOCK on `fd`, and it stays set afterwards. Each poll waits at most one second, so the
// deadline is rechecked at least that often. Sending goes on only while request bytes remain and
// no send has failed; reading goes on throughout.
CAnswer Exchange(int fd, std::string_view request, milliseconds limit, bool closeAfter) {
  CAnswer answer;
  const auto start = Clock::now();
  const auto deadline = start + limit;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      answer.timedOut = true;
      break;
    }
    const bool sending = sent < request.size() && !answer.sendFailed;
    pollfd watch{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    // A poll error other than EINTR ends the exchange with none of the end flags set.
    if (poll(&watch, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    if (sending && (watch.revents & (POLLOUT | POLLERR | POLLHUP))) {
      // Sends at most 64 KiB at a time.
      ssize_t done = send(fd, request.data() + sent, std::min<size_t>(request.size() - sent, 1 << 16), MSG_NOSIGNAL);
      if (done > 0) {
        sent += static_cast<size_t>(done);
      } else if (done < 0 && errno != EAGAIN && errno != EINTR) {
        answer.sendFailed = true;  // the server stopped reading and closed: read what it said
      }
    }
    // POLLERR and POLLHUP also lead to recv, so that recv reports the peer's orderly close (0) or
    // its error.
    if (watch.revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        if (answer.bytes.size() < kMaxAnswerBytes) answer.bytes.append(buffer, static_cast<size_t>(got));
      } else if (got == 0) {
        answer.closed = true;
        break;
      } else if (errno != EAGAIN && errno != EINTR) {
        answer.reset = true;
        break;
      }
    }
  }
  answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (closeAfter) close(fd);
  return answer;
}

// The connect's time comes out of `limit`. If the connect used all of it, Exchange gets a zero or
// negative limit and times out at once. `seconds` is then rewritten to include the connect.
CAnswer Request(int port, std::string_view request, milliseconds limit) {
  const auto start = Clock::now();
  int fd = ConnectLoopback(port);
  if (fd < 0) {
    CAnswer failed;
    failed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return failed;
  }
  CAnswer answer = Exchange(fd, request, limit - std::chrono::duration_cast<milliseconds>(Clock::now() - start));
  answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return answer;
}

// Sockets of -1 count as over from the start and get no flags. Their poll entries use fd -1, which
// poll skips.
std::vector<CAnswer> ReadAll(const std::vector<int>& fds, milliseconds limit) {
  const auto start = Clock::now();
  const auto deadline = start + limit;
  std::vector<CAnswer> answers(fds.size());
  std::vector<bool> over(fds.size(), false);
  size_t open = 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    over[i] = fds[i] < 0;
    if (!over[i]) ++open;
  }
  std::vector<pollfd> watch(fds.size());
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    for (size_t i = 0; i < fds.size(); ++i) watch[i] = {over[i] ? -1 : fds[i], POLLIN, 0};
    if (poll(watch.data(), watch.size(), static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (over[i] || watch[i].revents == 0) continue;
      ssize_t got = recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        if (answers[i].bytes.size() < kMaxAnswerBytes) answers[i].bytes.append(buffer, static_cast<size_t>(got));
        continue;
      }
      // EAGAIN and EINTR retry on the next round. Otherwise 0 marks an orderly close and any other
      // error a reset; either one records the time since the call and takes the socket out of the
      // watch.
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      (got == 0 ? answers[i].closed : answers[i].reset) = true;
      answers[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
      over[i] = true;
      --open;
    }
  }
  // Every non-negative socket is closed, finished or not, and those still open at the deadline are
  // marked timed out.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] >= 0) close(fds[i]);
    if (!over[i]) {
      answers[i].timedOut = true;
      answers[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  return answers;
}
