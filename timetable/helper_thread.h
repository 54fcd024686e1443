// timetable/helper_thread.h
//
// A second thread for the halves of a load's work: the machine has two cores, and every helper
// thread keeps a little of its heap after the load, so one helper at a time.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

// Runs `work` on a helper thread, or here when no thread can be had. Whatever `work` throws on
// the helper (memory exhaustion) is thrown again by Join(), so it reaches the loader's caller as
// it would from the loading thread; the destructor joins too, and drops it.
class CHelperThread {
 public:
  template <typename Work>
  explicit CHelperThread(Work&& work) {
    try {
      m_thread = std::thread([this, work] {
        try {
          work();
        } catch (...) {
          m_failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work();  // no thread: this one does it
    }
  }
  CHelperThread(const CHelperThread&) = delete;
  CHelperThread& operator=(const CHelperThread&) = delete;
  ~CHelperThread() {
    if (m_thread.joinable()) m_thread.join();
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
  }

 private:
  std::thread m_thread;
  std::exception_ptr m_failure;
};

// Runs `work(first, last)` for [0, split) here and for [split, count) on a helper thread when
// `parallel`, else for all of [0, count) here. What either throws reaches the caller, once both
// halves have ended.
template <typename Work>
void RunInTwo(bool parallel, size_t split, size_t count, Work&& work) {
  if (!parallel || split >= count) {
    work(size_t{0}, count);
    return;
  }
  CHelperThread helper([&] { work(split, count); });
  try {
    work(size_t{0}, split);
  } catch (...) {
    helper.Join();  // the helper's own failure, if any, is the same kind: this one is thrown
    throw;
  }
  helper.Join();
}

// The first position at which `weight` summed from the start reaches half its total.
template <typename Weight>
size_t HalfWay(size_t count, size_t total, Weight&& weight) {
  size_t before = 0;
  for (size_t at = 0; at < count; ++at) {
    if (before * 2 >= total) return at;
    before += weight(at);
  }
  return count;
}
