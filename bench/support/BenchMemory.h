// The memory state a benchmark reading starts from.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace benchsupport {

// Whether the memory a reading takes is already mapped or comes fresh from the system (page
// faults, zeroed pages) costs as much as a parse itself, and glibc decides it from what was
// freed before: its thresholds move with the sizes it sees. So each reading is given one state
// on purpose. Warm: freed memory stays with the process, as in a host that has already loaded
// something; the times are the readers' own work. Cold: every free page goes back first, as at
// the first load of a fresh process.
inline void settleMemory(bool cold)
{
#if defined(__GLIBC__)
    static const bool fixed = [] {
        // Fixed thresholds stop glibc's own adjustments; 32 MB is the largest mmap threshold.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        return true;
    }();
    (void)fixed;
    if (cold)
        malloc_trim(0);
#else
    (void)cold;
#endif
}

} // namespace benchsupport
