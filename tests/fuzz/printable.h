// tests/fuzz/printable.h
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Bytes as a fuzzer's failure message shows them: printable ASCII as is, the rest as \xNN.
inline std::string Printable(std::string_view bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}
