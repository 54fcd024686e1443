// search/search_probe.h
//
// A point inside the rounds of every search, passed once per round of rides while the thread's
// working memory is half written: labels set, boarding stations marked, patterns queued. Tests
// set it to a function that throws, to see that a search ending by an exception leaves its
// thread's memory as a fresh thread's. Null everywhere else, where it costs a test per round.
#pragma once

using SearchProbe = void (*)();

inline thread_local SearchProbe t_searchProbe = nullptr;

inline void PassSearchProbe() {
  if (t_searchProbe != nullptr) t_searchProbe();
}
