// timetable/run_together.h
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

// Runs `beside` on a helper thread while the calling thread runs `own`, when `parallel` and a
// thread can be had; else both here, `beside` first. Returns once both have ended. What either
// throws (memory running out) reaches the caller then, never the helper thread's end: `own`'s
// first, else `beside`'s.
template <typename Beside, typename Own>
void RunTogether(bool parallel, Beside&& beside, Own&& own) {
  std::exception_ptr besideFailure;
  std::thread helper;
  if (parallel) {
    try {
      helper = std::thread([&] {
        try {
          beside();
        } catch (...) {
          besideFailure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread: this one does both.
    }
  }
  std::exception_ptr ownFailure;
  try {
    if (!helper.joinable()) beside();
    own();
  } catch (...) {
    ownFailure = std::current_exception();
  }
  if (helper.joinable()) helper.join();
  if (ownFailure) std::rethrow_exception(ownFailure);
  if (besideFailure) std::rethrow_exception(besideFailure);
}
