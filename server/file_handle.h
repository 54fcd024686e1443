// server/file_handle.h
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

// Owns one open file descriptor (a connection's socket, the epoll set, an eventfd) and closes
// it exactly once: when it is destroyed, assigned over, or told to. Move-only, so the owner of a
// socket is always the one place that holds its handle: the connection table, a worker's record
// or a returned answer.
class CFileHandle {
 public:
  static constexpr int kNone = -1;

  CFileHandle() = default;
  explicit CFileHandle(int descriptor) : m_descriptor(descriptor) {}
  ~CFileHandle() { Close(); }
  CFileHandle(CFileHandle&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, kNone)) {}
  CFileHandle& operator=(CFileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_descriptor = std::exchange(other.m_descriptor, kNone);
    }
    return *this;
  }
  CFileHandle(const CFileHandle&) = delete;
  CFileHandle& operator=(const CFileHandle&) = delete;

  int Get() const { return m_descriptor; }
  bool IsOpen() const { return m_descriptor != kNone; }

  void Close() {
    if (m_descriptor == kNone) return;
    close(m_descriptor);
    m_descriptor = kNone;
  }
  // Closes a socket so that the peer sees a reset, not an orderly end: for an answer given up
  // part way, whose end must not pass for the end of a whole answer.
  void Abort() {
    if (m_descriptor == kNone) return;
    linger reset{1, 0};
    setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
  }

 private:
  int m_descriptor = kNone;
};
