#include "cli/cli_console.h"

int main(int argc, char** argv) { return qvod::CliMain(argc, argv); }
