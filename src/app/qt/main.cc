/*
 * Entry point of the Qt build; all the work happens inside RunWindowProgram.
 */
#include "app/qt/program.h"

int main(int argc, char** argv) { qvod::RunWindowProgram(argc, argv); }
