#include <malloc.h>
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include "process_memory.h"

namespace qvod::testing {
namespace {

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters;
}

}  // namespace

// The blocks of the C library's heap that are in use, as mallinfo counts them
// on glibc; the heap's free blocks do not count.
long MemoryInUseKb() {
  unsigned long long bytes = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) {
      bytes += entry._size;
    }
  }
  return static_cast<long>(bytes / 1024);
}

long PeakMemoryKb() { return static_cast<long>(Counters().PeakWorkingSetSize / 1024); }

void ReturnFreeMemory() { _heapmin(); }

}  // namespace qvod::testing
