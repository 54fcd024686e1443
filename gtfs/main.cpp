// gtfs/main.cpp: kavolsek-gtfs, a GTFS feed and a service day in, a timetable file out.
//
// Exit status: 0 written; 1 the output could not be written; 2 the feed or the command line is
// at fault. The output is written to a temporary file beside it and renamed into place, so a
// failed run never leaves half a timetable where the server would load it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "gtfs/convert_feed.h"
#include "gtfs/dates_times.h"
#include "gtfs/say.h"
#include "gtfs/text_converter.h"
#include "gtfs/texts.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitCannotWrite = 1;
constexpr int kExitBadInput = 2;

int Fail(int status, const std::string& text) {
  std::fprintf(stderr, "kavolsek-gtfs: %s%s\n", gtfs::Say(gtfs_texts::kErrorPrefix).c_str(), text.c_str());
  return status;
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "kavolsek-gtfs: %s%s\n", gtfs::Say(gtfs_texts::kWarningPrefix).c_str(), text.c_str());
}

// Writes all of `bytes` to `fd`. Returns "" or the reason.
std::string WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return std::strerror(errno);
    written += static_cast<size_t>(step);
  }
  return "";
}

// Writes `bytes` to a new file beside `path` and renames it to `path`. Returns "" or the reason.
std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  // mkstemp makes the file private; the timetable gets the permissions of any new file.
  const mode_t mask = umask(0);
  umask(mask);
  std::string error;
  if (fchmod(fd, 0666 & ~mask) != 0) error = std::strerror(errno);
  if (error.empty()) error = WriteAll(fd, bytes);
  if (error.empty() && fsync(fd) != 0) error = std::strerror(errno);
  if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) unlink(temporary.c_str());
  return error;
}

// The value of option `name` at argv[i], as "--name VALUE" or "--name=VALUE".
bool TakeValue(int argc, char** argv, int& i, std::string_view name, std::string& value, bool& missing) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  gtfs::ConvertOptions options;
  std::string dateText, output;
  bool haveDate = false, haveOutput = false, onlyOperands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool missing = false;
    if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options.feedPath.empty()) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kTwoFeeds, {arg}));
      options.feedPath = arg;
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(gtfs::Say(gtfs_texts::kHelp).c_str(), stdout);
      return kExitWritten;
    } else if (arg == "--join-transfers") {
      options.joinTransfers = true;
    } else if (arg == "--keep-passing") {
      options.keepPassing = true;
    } else if (TakeValue(argc, argv, i, "--date", dateText, missing)) {
      if (missing) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kMissingValue, {arg}));
      haveDate = true;
    } else if (TakeValue(argc, argv, i, "-o", output, missing) ||
               TakeValue(argc, argv, i, "--output", output, missing)) {
      if (missing) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kMissingValue, {arg}));
      haveOutput = true;
    } else {
      return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kUnknownOption, {arg}));
    }
  }
  if (options.feedPath.empty()) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kMissingFeed));
  if (!haveDate) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kMissingDate));
  if (!gtfs::ParseDate(dateText, options.serviceDate, true)) {
    return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kBadDateOption, {dateText}));
  }
  if (!haveOutput || output.empty()) return Fail(kExitBadInput, gtfs::Say(gtfs_texts::kMissingOutput));

  std::string timetable;
  gtfs::ConvertReport report;
  const std::string error = gtfs::ConvertFeed(options, timetable, report);
  if (!error.empty()) return Fail(kExitBadInput, error);

  if (report.lossyTexts > 0) {
    Warn(gtfs::Say(gtfs_texts::kLossyNames, {std::to_string(report.lossyTexts), report.lossyExample}));
  }
  if (report.unknownRouteTypes > 0) {
    Warn(gtfs::Say(gtfs_texts::kUnknownRouteTypes,
                   {std::to_string(report.unknownRouteTypes), report.routeTypeExample}));
  }
  if (report.cutTexts > 0) {
    Warn(gtfs::Say(gtfs_texts::kCutNames, {std::to_string(gtfs::kMaxNameBytes), std::to_string(report.cutTexts),
                                           report.cutExample}));
  }
  if (report.noDropOffStops > 0) {
    Warn(gtfs::Say(gtfs_texts::kNoDropOffStops, {std::to_string(report.noDropOffStops)}));
  }
  if (report.nothingRuns) Warn(gtfs::Say(gtfs_texts::kEmptyDay, {gtfs::FormatDate(options.serviceDate)}));
  if (report.shortRuns > 0) Warn(gtfs::Say(gtfs_texts::kShortRuns, {std::to_string(report.shortRuns)}));
  if (report.backwardRuns > 0) {
    Warn(gtfs::Say(gtfs_texts::kBackwardRuns, {std::to_string(report.backwardRuns), report.backwardExample}));
  }

  // "-o -": the timetable goes to standard output, the summary to standard error.
  const bool toStandardOutput = output == "-";
  const std::string writeError = toStandardOutput ? WriteAll(STDOUT_FILENO, timetable) : WriteWholeFile(output, timetable);
  if (!writeError.empty()) {
    return Fail(kExitCannotWrite, gtfs::Say(gtfs_texts::kCannotWrite, {output, writeError}));
  }
  std::fprintf(toStandardOutput ? stderr : stdout, "%s\n", gtfs::Say(gtfs_texts::kSummary, {output, std::to_string(report.stations),
                                                      std::to_string(report.runs),
                                                      std::to_string(report.stopLines)})
                          .c_str());
  return kExitWritten;
}
