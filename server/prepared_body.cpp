// server/prepared_body.cpp
#include "server/prepared_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// Smaller bodies go out from memory, in one call with the header before them; from a file the
// header and the body would take a call each, which costs more than copying a few pages.
constexpr size_t kFileBodyBytes = 64 * 1024;

// An unnamed file in the system's temporary folder, which nobody can open or link: a disk file
// system may hand pages to sockets in larger pieces than an anonymous memory file does (measured
// on ext4: about 5% less CPU time per answer of 669 KB). -1 where there is none.
int OpenUnnamedTempFile() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return -1;
  return open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
}

bool WriteWhole(int file, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = write(file, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace

CPreparedBody::CPreparedBody(std::string text) : m_wire(std::move(text)) {
  size_t end = m_wire.find('\0');
  if (end != std::string::npos) m_wire.resize(end);
  m_wire.append("\r\n");

  // A copy that the kernel can hand to sockets page by page; without it the bytes go from memory.
  if (m_wire.size() < kFileBodyBytes) return;
  for (int attempt = 0; attempt < 2 && !m_file.IsOpen(); ++attempt) {
    CFileHandle file(attempt == 0 ? OpenUnnamedTempFile() : memfd_create("prepared body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.IsOpen()) continue;
    if (!WriteWhole(file.Get(), m_wire)) continue;  // a full disk, say: the next place, or memory
    // A memory file is sealed; the unnamed one can be reached by nobody else anyway.
    if (attempt == 1) fcntl(file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    m_file = std::move(file);
  }
}
