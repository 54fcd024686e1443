// server/validity_watch.cpp
#include "server/validity_watch.h"

#include <memory>
#include <string>

#include "server/status_target.h"
#include "server/timetable_slot.h"
#include "timetable/load_report.h"

void CValidityWatch::Check(int64_t now) {
  const std::shared_ptr<const LoadedTimetable> served = m_slot.Current();
  if (!served) return;
  const int32_t day = DayWhereItRuns(served->timetable, now);
  const bool fresh = &served->timetable != m_timetable;
  const bool newDay = day != m_day;
  // Recorded before either return, so the next call compares against this timetable and this day.
  m_timetable = &served->timetable;
  m_day = day;
  // A timetable first seen here only notes its day; one seen before warns once, on the call where
  // its running day changes.
  if (fresh || !newDay) return;
  if (const std::string warning = ValidityWarning(served->timetable, day); !warning.empty()) m_status.NotifyLog(warning);
}
