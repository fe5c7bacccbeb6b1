#include "cli/cli_console.h"
#include "core/workers.h"

// The process ends through EndProcess rather than by returning: a fetch worker
// that has handed over its page may still be ending, and a return would run
// the static destructors and the libraries' exit code beside it.
int main(int argc, char** argv) { qvod::EndProcess(qvod::CliMain(argc, argv)); }
