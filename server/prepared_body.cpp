// server/prepared_body.cpp
#include "server/prepared_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Smaller bodies go out from memory, in one call with the header before them; from a file the
// header and the body would take a call each, which costs more than copying a few pages.
constexpr size_t kFileBodyBytes = 64 * 1024;

}  // namespace

CPreparedBody::CPreparedBody(std::string text) : m_wire(std::move(text)) {
  size_t end = m_wire.find('\0');
  if (end != std::string::npos) m_wire.resize(end);
  m_wire.append("\r\n");

  // A copy that the kernel can hand to sockets page by page; without it the bytes go from memory.
  if (m_wire.size() < kFileBodyBytes) return;
  int file = memfd_create("prepared body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (file < 0) return;
  size_t written = 0;
  while (written < m_wire.size()) {
    ssize_t count = write(file, m_wire.data() + written, m_wire.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  // Sealed, so that nothing can change the bytes that answers send from the file.
  if (written != m_wire.size() ||
      fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(file);
    return;
  }
  m_file = file;
}

CPreparedBody::~CPreparedBody() {
  if (m_file >= 0) close(m_file);
}
