// server/prepared_body.h
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/file_handle.h"

// An answer body built once and sent by many answers without being built or copied again: the
// bytes that CChannel::Send puts on the wire for the text it was made from, that is the text up
// to its first NUL byte and then CR LF. Never changed once built, so any number of threads may
// send it at once; each answer that sends it holds a reference until its last byte is out.
//
// A large body is also kept in an unnamed file (in the temporary folder, else in memory) when the
// system offers one, so that a socket can take it straight from there (sendfile) instead of
// copying it from this process.
class CPreparedBody {
 public:
  explicit CPreparedBody(std::string text);
  CPreparedBody(const CPreparedBody&) = delete;
  CPreparedBody& operator=(const CPreparedBody&) = delete;

  // What Send would have been given: the text without its CR LF.
  std::string_view Text() const { return std::string_view(m_wire).substr(0, m_wire.size() - 2); }
  // Every byte for the wire, CR LF included.
  std::string_view WireBytes() const { return m_wire; }
  // A file descriptor whose content is WireBytes(), or -1. Only read, at explicit offsets.
  int File() const { return m_file.Get(); }

 private:
  std::string m_wire;
  CFileHandle m_file;
};
