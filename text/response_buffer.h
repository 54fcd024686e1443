// text/response_buffer.h
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

// A whole answer body, assembled in memory before the first byte of it is sent. Grows in steps
// of kGrowBytes, so a body of a few kilobytes costs one allocation. The connection list is built
// here; the server builds its pages here too.
class CResponseBuffer {
 public:
  static constexpr size_t kGrowBytes = 32768;

  void Append(std::string_view bytes) {
    if (m_bytes.size() + bytes.size() > m_bytes.capacity()) {
      m_bytes.reserve(std::max(m_bytes.capacity() + kGrowBytes, m_bytes.size() + bytes.size()));
    }
    m_bytes.append(bytes);
  }
  void Append(char byte) { Append(std::string_view(&byte, 1)); }
  // Makes room for `bytes` in all at once, where a writer can tell the size beforehand: a body of
  // megabytes then costs one allocation and no copies.
  void Reserve(size_t bytes) { m_bytes.reserve(bytes); }

  // The body so far.
  std::string_view View() const { return m_bytes; }
  // The body itself, given away without a copy; the buffer is left empty.
  std::string Take() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};
