// server/validity_watch.h
#pragma once

#include <cstdint>

class CStatusTarget;
class CTimetable;
class CTimetableSlot;

// Tells the operator, at each new day where the timetable runs, when that day lies outside the
// days the served timetable covers: searches without a date then find nothing. A timetable just
// loaded is not told of again for the day it was loaded (its load report says it).
class CValidityWatch {
 public:
  CValidityWatch(const CTimetableSlot& slot, CStatusTarget& status) : m_slot(slot), m_status(status) {}

  // Looks at the served timetable at UTC minute `now`; one thread at a time.
  void Check(int64_t now);

 private:
  const CTimetableSlot& m_slot;
  CStatusTarget& m_status;
  const CTimetable* m_timetable = nullptr;  // the one looked at last (compared, never read)
  int32_t m_day = 0;
};
