// tests/held_file.h
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

// A file that nobody else can open for now, as on a network mount that does not answer: this
// process takes a write lease on it, and every open of it by another open file (this process's
// included) waits until the lease is let go, or until the system's lease-break time passes (45 s
// by default). The lease is let go by Release or the destructor. The system's notice that
// someone waits (SIGIO) is ignored meanwhile.
//
// Held() is false where the file system or the system refuses leases: a test then has nothing to
// hold the file with and should say so and skip.
class CHeldFile {
 public:
  explicit CHeldFile(const std::string& path) {
    m_previousSigio = signal(SIGIO, SIG_IGN);
    m_descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_descriptor >= 0 && fcntl(m_descriptor, F_SETLEASE, F_WRLCK) != 0) Release();
  }
  ~CHeldFile() {
    Release();
    signal(SIGIO, m_previousSigio);
  }
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  bool Held() const { return m_descriptor >= 0; }
  void Release() {
    if (m_descriptor < 0) return;
    close(m_descriptor);
    m_descriptor = -1;
  }

 private:
  int m_descriptor = -1;
  sighandler_t m_previousSigio = SIG_DFL;
};
