#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_console.h"
#include "platform/threads.h"

namespace qvod {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHeapReserve = std::size_t{256} << 20;

// A run moves a page of many megabytes through a handful of buffers, each of
// them fresh memory that the kernel maps page by page on first touch: some
// 25,000 faults for a 20 MB page, the larger part of the run's time. So the
// heap is given one large reserve up front and the kernel is asked to back it
// with huge pages, where it offers them; every thread allocates from this one
// heap, the fetch worker's body included. Freed blocks stay in the heap for
// the next buffer rather than going back to the system.
void PrepareHeap() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapReserve * 2));
  mallopt(M_TOP_PAD, static_cast<int>(kHeapReserve));
  // A block larger than what the heap has left makes malloc grow it by the
  // reserve; the reserve then lies between the block and the break.
  void* block = std::malloc(kHugePage);
  if (block == nullptr) {
    return;
  }
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  std::free(block);
  if (end > begin) {
    // Without transparent huge pages this fails, and the heap keeps small pages.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  mallopt(M_TOP_PAD, 128 << 10);  // the default again
}

StopSignal& ProcessStop() {
  static auto* stop = new StopSignal;  // never destroyed: the Ctrl+C thread outlives main
  return *stop;
}

// The thread that takes Ctrl+C. The first SIGINT stops the run; then the
// thread lets SIGINT through with its default action, so that a second one
// ends the program at once.
void TakeInterrupts(void*) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  int taken = 0;
  if (sigwait(&interrupt, &taken) != 0) {
    return;
  }
  ProcessStop().Stop();
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  for (;;) {
    pause();
  }
}

// Sends SIGINT to the thread of TakeInterrupts: every thread started from now
// on inherits the blocked signal, so none of them is ever interrupted inside
// a write. A shell that started the program with SIGINT ignored (a
// background job) keeps it ignored.
StopSignal* CatchInterrupts() {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
    return nullptr;
  }
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  if (!platform::StartDetachedThread(TakeInterrupts, nullptr)) {
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    return nullptr;
  }
  return &ProcessStop();
}

}  // namespace

// A terminal shows the bytes in its own encoding, normally UTF-8: the lines
// go out as they are.
int CliMain(int argc, char** argv) {
  PrepareHeap();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  CliStreams streams{std::cout, std::cerr, &std::cin, isatty(STDERR_FILENO) == 1};
  streams.catch_interrupts = CatchInterrupts;
  return RunCli(args, streams);
}

}  // namespace qvod
