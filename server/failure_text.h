// server/failure_text.h
#pragma once

#include <exception>
#include <string>

#include "server/texts.h"

// What the exception being handled says, for the log: what() of a std::exception, "neznámá
// chyba" of anything else. Call it only inside a catch block; it may throw std::bad_alloc.
inline std::string CurrentFailureText() {
  try {
    throw;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return server_texts::kUnknownError;
  }
}
