/*
 * Program entry point: passes the launcher's show command to RunWindowProgram.
 */
#include <windows.h>

#include "app/win32/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
  qvod::win32::RunWindowProgram(show_command);
}
