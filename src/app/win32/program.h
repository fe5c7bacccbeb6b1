// The window program from start to end: start-up, the window, the message loop
// and the end of the process.
#pragma once

#include <functional>

namespace qvod::win32 {

class MainWindow;

// Runs the program: the window machinery (COM, common controls), StartUp, the
// Win32 services and controls, MainWindow with its created event (the silver
// look switched on), shown with show_command (never maximised: MainWindow::
// Show), then the message loop. Closing
// the window runs its will-be-destroyed event and ends the loop; then the exit
// procedure runs once and the process ends with the loop's code. on_shown, when
// given, runs once the window is shown, before the loop (tests use it to act on
// the window). Ends the process with code 1 when the window cannot be made.
// Never returns.
[[noreturn]] void RunWindowProgram(int show_command,
                                   const std::function<void(MainWindow&)>& on_shown = {});

}  // namespace qvod::win32
