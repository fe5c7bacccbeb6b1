// The process's own memory figures, for bounds in the hostile tests and the
// benchmarks' peaks: from the C library and the kernel on POSIX systems, from
// the system's process counters on Windows.
#pragma once

namespace qvod::testing {

// Returns the memory that this process's allocations hold now, in KB: what it
// has been handed and not given back (free memory the allocator keeps for
// reuse does not count where the platform can tell them apart).
long MemoryInUseKb();

// Returns the peak resident memory (working set) of this process so far, in KB.
long PeakMemoryKb();

// Hands the allocator's free memory back to the system, so that a later peak
// counts only what is allocated then.
void ReturnFreeMemory();

}  // namespace qvod::testing
