// gtfs/feed_files.cpp
#include "gtfs/feed_files.h"

#include <zip.h>

#include <cerrno>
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

CFeedFiles::CFeedFiles(const std::string& path) {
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
  // The size comes from the zip's directory; a damaged entry that is shorter or longer fails
  // its checksum in zip_fread, and reading stops at the size either way.
  content.resize(stat.size);
  zip_int64_t done = 0;
  while (done < static_cast<zip_int64_t>(stat.size)) {
    const zip_int64_t got = zip_fread(file, content.data() + done, stat.size - done);
    if (got <= 0) {
      const std::string why = got < 0 ? zip_file_strerror(file) : "?";
      zip_fclose(file);
      throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name + ": " + why}));
    }
    done += got;
  }
  // libzip checks an entry's checksum only once a read reaches past its end: one more read, which
  // must give nothing, so that a damaged entry fails here instead of converting quietly.
  char beyond = 0;
  const zip_int64_t extra = zip_fread(file, &beyond, 1);
  if (extra != 0) {
    const std::string why = extra < 0 ? zip_file_strerror(file) : "?";
    zip_fclose(file);
    throw CFeedError(Say(gtfs_texts::kCannotReadFile, {name + ": " + why}));
  }
  zip_fclose(file);
  return true;
}

}  // namespace gtfs
