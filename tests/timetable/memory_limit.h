// tests/timetable/memory_limit.h
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "timetable/timetable.h"

// Set where the sanitizers run: their own address space does not fit under a limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVOLSEK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAVOLSEK_SANITIZED 1
#endif
#endif

// Limits this process's address space to `extraMegabytes` above what it uses already; false when
// that cannot be done. For a child process of a death test: the limit stays.
inline bool LimitAddressSpaceAbove(long extraMegabytes) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long sizeKilobytes = 0;
  while (status >> key && key != "VmSize:") {
  }
  status >> sizeKilobytes;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(sizeKilobytes + extraMegabytes * 1024) * 1024;
  return sizeKilobytes > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

// Loads each of `paths` in a child process under an address-space limit of 384 MB above what it
// uses already, and expects every load to report the out-of-memory text and leave the store
// empty. `legend` says which path a failing exit code names (1 for the first, 10: no limit).
inline void ExpectOutOfMemoryUnderLimit(const std::vector<std::string>& paths, const char* legend) {
  auto loadUnderLimit = [&] {
    if (!LimitAddressSpaceAbove(384)) _exit(10);
    int code = 0;
    for (const std::string& path : paths) {
      ++code;
      CTimetable timetable;
      if (timetable.Load(path) != "Nedostatek pam\xECti pro j\xEDzdn\xED \xF8\xE1" "dy!" || !timetable.m_stationNames.empty() ||
          !timetable.m_lines.empty()) {
        _exit(code);
      }
    }
    _exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadUnderLimit(), testing::ExitedWithCode(0), "") << legend;
}
