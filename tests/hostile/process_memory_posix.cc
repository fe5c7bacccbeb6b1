/*
 * Reports this process's memory in KB from glibc's mallinfo2 and getrusage, and trims the heap
 * with malloc_trim.
 */
#include <malloc.h>
#include <sys/resource.h>

#include "process_memory.h"

namespace qvod::testing {

long MemoryInUseKb() {
  const struct mallinfo2 info = mallinfo2();
  // uordblks counts bytes in use in the heap arenas and hblkhd counts bytes in mmapped blocks;
  // together they cover every live allocation.
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is already given in kilobytes.
  return usage.ru_maxrss;
}

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace qvod::testing
