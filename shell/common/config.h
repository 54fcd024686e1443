// shell/common/config.h
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two settings of the configuration file, shared by both front ends. The file is one line,
// "%d %s" (port, blank, timetable path), with no line end; paths are Windows-1250 bytes.
inline constexpr char kConfigFileName[] = "Kavolsek.ini";
// The ports a server can listen on; 0 has the system pick a free one.
inline constexpr int kMaxPort = 65535;

struct Settings {
  int port = 80;
  std::string timetablePath = "Kavolsek.xml";
};

// Reads the first line of `fileName`: the port as atoi reads it from the line's start, the path
// after the first blank (the whole line when it has none). Returns false, leaving `settings`
// as they are, when the file cannot be opened.
bool ReadConfig(const std::string& fileName, Settings& settings);

// Writes "%d %s" from `settings`, without a line end. False when the file cannot be written.
bool WriteConfig(const std::string& fileName, const Settings& settings);

// The rule of the port field: of the first 31 characters, blanks and tabs, a signed decimal
// number (beyond the 32-bit range it becomes the nearest limit), blanks and tabs. A number that
// reads as 0 must start with the digit 0, so "-0" and "+0" are refused. False when refused;
// `port` is then unchanged.
bool ParsePortText(std::string_view text, int& port);

// Where the desktop program keeps its settings: "Kavolsek.ini" in the current folder when one is
// there (of any kind: one that cannot be read is reported, not passed over), else
// "kavolsek/Kavolsek.ini" in the user's configuration folder: `xdgConfigHome` when it is an
// absolute path, else ".config" in `home` when that is one. Neither: the current folder's file.
// The folders need not exist.
std::string DesktopConfigPath(bool currentFolderHasIni, const char* xdgConfigHome, const char* home);
// The same from the current folder and the environment ($XDG_CONFIG_HOME, $HOME).
std::string DesktopConfigPath();

// Where the page file is looked for after the current directory: the folder of the settings
// file in use (`configPath`; none when it is in the current directory), then the folder where
// the package puts it, share/kavolsek beside the program's bin folder (/usr/share/kavolsek for
// /usr/bin/kavolsek).
std::vector<std::string> PageFolders(const std::string& configPath);
