// gtfs/feed_files.h
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace gtfs {

// What the files of one zipped feed may unpack to together, unless told otherwise: a few times
// the largest real feeds (a city's buses unpack to about 160 MB), far below what a zip bomb
// claims.
inline constexpr int64_t kDefaultUnpackMegabytes = 512;

// The files of a feed: the entries of a zip, or the files of a folder. A zip's files are found
// by their name alone, so a feed zipped with its folder is read as well.
class CFeedFiles {
 public:
  // Opens the zip or folder at `path`; throws CFeedError when it cannot. A zip's entries are read
  // as they unpack, never into room sized by what its directory claims, and all of them together
  // may unpack to at most `unpackMegabytes` (a read past it throws CFeedError naming the file).
  explicit CFeedFiles(const std::string& path, int64_t unpackMegabytes = kDefaultUnpackMegabytes);
  ~CFeedFiles();
  CFeedFiles(const CFeedFiles&) = delete;
  CFeedFiles& operator=(const CFeedFiles&) = delete;

  // The whole content of the file `name` ("stops.txt"), or nothing when the feed has no such
  // file. Throws CFeedError when the file is there but cannot be read.
  std::optional<std::string> Read(const std::string& name) const;
  // The same into `content`, whose memory is used again where it is large enough (a loader that
  // reads many feeds touches fresh memory only once); false when the feed has no such file.
  bool ReadInto(const std::string& name, std::string& content) const;

 private:
  struct Zip;
  std::string m_folder;        // set when the feed is a folder
  std::unique_ptr<Zip> m_zip;  // set when the feed is a zip
  int64_t m_unpackLimit;       // bytes
  mutable int64_t m_unpacked = 0;  // bytes unpacked from the zip so far
};

}  // namespace gtfs
