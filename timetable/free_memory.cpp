// timetable/free_memory.cpp
#include "timetable/free_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Returns free heap memory to the system through glibc's malloc_trim, and does nothing when not
// built against glibc.
void ReleaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
