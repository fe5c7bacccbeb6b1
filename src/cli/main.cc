#include <chrono>

#include "cli/cli_console.h"
#include "core/workers.h"

namespace {

// How long the workers get to end once the run is over.
constexpr std::chrono::seconds kWorkersEnd{2};

}  // namespace

// The process ends through EndProcess rather than by returning: a fetch worker
// that has handed over its page may still be ending, and a return would run
// the static destructors and the libraries' exit code beside it.
//
// The workers get a moment to end first. Every page has been handed over by
// then (or the run was stopped, and a fetch may still be under way: hence the
// bound). Under Wine a worker still ending its thread while the process
// terminates itself may be in the middle of a request to the wineserver; the
// request fails and the thread crashes, and the exit status becomes the
// crash's (about one run of forty with two pages).
int main(int argc, char** argv) {
  const int code = qvod::CliMain(argc, argv);
  qvod::WaitForWorkers(kWorkersEnd);
  qvod::EndProcess(code);
}
