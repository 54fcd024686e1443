// shell/common/config.cpp
#include "shell/common/config.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "text/text_scan.h"

namespace {

// Characters past this count are never read, so whatever follows them cannot refuse the field.
constexpr size_t kPortFieldChars = 31;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads an optional sign and decimal digits at `pos`, saturating at the 32-bit limits.
// Returns false when there is no digit; `pos` then stays.
bool ReadSigned(std::string_view text, size_t& pos, int& value) {
  int64_t read = 0;
  if (!ReadSaturatedDecimal(text, pos, int64_t{INT_MAX} + 1, read)) return false;
  // A positive value past the int range is cut to INT_MAX, e.g. "99999999999" gives 2147483647.
  value = static_cast<int>(std::min<int64_t>(read, INT_MAX));
  return true;
}

}  // namespace

bool ReadConfig(const std::string& fileName, Settings& settings) {
  // A folder of that name opens for reading here, and would read as an empty file.
  std::error_code error;
  // The error_code form reports a failed check as not a folder instead of throwing; the open below
  // then decides.
  if (std::filesystem::is_directory(fileName, error)) return false;
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return false;
  std::string line;
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a file saved with CR LF

  // atoi: leading white space, a sign, digits up to the first other byte; 0 without digits.
  size_t pos = 0;
  while (pos < line.size() && IsWhiteSpace(line[pos])) ++pos;
  int port = 0;
  // No digit, as in "abc" or an empty line, leaves the port 0, as atoi would.
  if (!ReadSigned(line, pos, port)) port = 0;
  settings.port = port;

  // Only the first space splits: "8080 data/my timetable.xml" keeps the inner space in the path,
  // and a leading blank puts the whole rest of the line in the path.
  size_t blank = line.find(' ');
  settings.timetablePath = blank == std::string::npos ? line : line.substr(blank + 1);
  return true;
}

bool WriteConfig(const std::string& fileName, const Settings& settings) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << settings.port << ' ' << settings.timetablePath;
  file.close();
  // Closing first flushes the buffer, so a write that fails only then is still reported.
  return !file.fail();
}

bool ParsePortText(std::string_view text, int& port) {
  text = text.substr(0, kPortFieldChars);
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  size_t numberStart = pos;
  int value = 0;
  if (!ReadSigned(text, pos, value)) return false;
  // numberStart is where the sign or first digit stands, so "-0" is refused while "0" and "00"
  // pass.
  if (value == 0 && text[numberStart] != '0') return false;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  // Anything left after the trailing blanks, as in "80x", refuses the text.
  if (pos != text.size()) return false;
  port = value;
  return true;
}

std::string DesktopConfigPath(bool currentFolderHasIni, const char* xdgConfigHome, const char* home) {
  // A null or relative value counts as unset.
  auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
  std::filesystem::path folder;
  if (currentFolderHasIni) {
    return kConfigFileName;
  } else if (absolute(xdgConfigHome)) {
    folder = xdgConfigHome;
  } else if (absolute(home)) {
    folder = std::filesystem::path(home) / ".config";
  } else {
    return kConfigFileName;
  }
  return (folder / "kavolsek" / kConfigFileName).string();
}

std::string DesktopConfigPath() {
  std::error_code error;
  // symlink_status also finds a dangling link; on an error the status has no type, which counts as
  // absent.
  const bool here = std::filesystem::exists(std::filesystem::symlink_status(kConfigFileName, error));
  return DesktopConfigPath(here, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::vector<std::string> PageFolders(const std::string& configPath) {
  std::vector<std::string> folders;
  const std::filesystem::path settings = std::filesystem::path(configPath).parent_path();
  // An empty or "." parent means the current folder, which is searched already.
  if (!settings.empty() && settings != ".") folders.push_back(settings.string());
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (!failed && program.has_parent_path()) {
    folders.push_back((program.parent_path().parent_path() / "share" / "kavolsek").string());
  }
  return folders;
}
