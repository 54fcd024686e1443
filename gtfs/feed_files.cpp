// gtfs/feed_files.cpp
#include "gtfs/feed_files.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gtfs/feed_error.h"
#include "gtfs/say.h"
#include "gtfs/texts.h"

namespace gtfs {

struct CFeedFiles::Zip {
  zip_t* archive = nullptr;
  int64_t bytes = 0;  // the zip file's own size
  ~Zip() {
    if (archive != nullptr) zip_discard(archive);  // opened read-only: nothing to write back
  }
};

namespace {

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

CFeedFiles::CFeedFiles(const std::string& path, int64_t unpackMegabytes)
    : m_unpackLimit(unpackMegabytes > INT64_MAX / (1 << 20) ? INT64_MAX : unpackMegabytes * (1 << 20)) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    m_folder = path;
    return;
  }
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    throw CFeedError(Say(gtfs_texts::kCannotOpenFeed, {path + ": " + ZipErrorText(code)}));
  }
  m_zip = std::make_unique<Zip>();
  m_zip->archive = archive;
  m_zip->bytes = static_cast<int64_t>(std::filesystem::file_size(path, ignored));
}

CFeedFiles::~CFeedFiles() = default;

std::optional<std::string> CFeedFiles::Read(const std::string& name) const {
  std::string content;
  if (!ReadInto(name, content)) return std::nullopt;
  return content;
}

bool CFeedFiles::ReadInto(const std::string& name, std::string& content) const {
  content.clear();
  if (m_zip == nullptr) {
    const std::filesystem::path file = std::filesystem::path(m_folder) / name;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
      if (errno == ENOENT) return false;
      throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name + ": " + std::strerror(errno)}));
    }
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name}));
    return true;
  }

  const zip_int64_t index = zip_name_locate(m_zip->archive, name.c_str(), ZIP_FL_NODIR);
  if (index < 0) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(m_zip->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name + ": " + zip_strerror(m_zip->archive)}));
  }
  zip_file_t* file = zip_fopen_index(m_zip->archive, index, 0);
  if (file == nullptr) {
    throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name + ": " + zip_strerror(m_zip->archive)}));
  }
  auto fail = [&](const std::string& why) {
    zip_fclose(file);
    throw CFeedError(why);
  };
  // Read as it unpacks: the directory's size is a claim, and the room grows only with what
  // really comes out. libzip stops at the claimed size and checks the entry's checksum once a
  // read reaches its end, so a damaged entry fails here instead of converting quietly. Room for
  // what a feed's text usually unpacks to from the bytes the zip really holds is taken at once,
  // so that a large file is not copied as it grows.
  constexpr int64_t kUsualRatio = 16;
  const int64_t packed = std::min<int64_t>((stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? static_cast<int64_t>(stat.comp_size)
                                                                                   : m_zip->bytes,
                                           m_zip->bytes);
  content.reserve(static_cast<size_t>(std::min(packed * kUsualRatio, m_unpackLimit - m_unpacked + 1)));
  constexpr size_t kPiece = 1 << 20;
  for (;;) {
    const size_t done = content.size();
    const auto room = static_cast<size_t>(std::min<int64_t>(kPiece, m_unpackLimit - m_unpacked + 1));
    content.resize(done + room);
    const zip_int64_t got = zip_fread(file, content.data() + done, room);
    if (got < 0) fail(Say(gtfs_texts::kCannotReadFile, {name + ": " + zip_file_strerror(file)}));
    content.resize(done + static_cast<size_t>(got));
    m_unpacked += got;
    if (m_unpacked > m_unpackLimit) {
      fail(Say(gtfs_texts::kUnpackLimit, {name, std::to_string(m_unpackLimit >> 20)}));
    }
    if (got == 0) break;
  }
  if (content.size() != stat.size) {
    fail(Say(gtfs_texts::kEntrySizeDiffers, {name, std::to_string(content.size()), std::to_string(stat.size)}));
  }
  zip_fclose(file);
  return true;
}

}  // namespace gtfs
