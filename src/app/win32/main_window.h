// MainWindow: the program's only window as a native Win32 window, built from
// the control table: every control a child of the window, made by its kind's
// builder (control_kinds.h) and placed as the table says (scaled to the
// screen's DPI; a group box's controls by the box's place), its font set; fixed
// in size and centred on the screen. Lives on the thread that creates it.
//
// The keyboard, as in a form of a Windows program: when the window is
// activated (at start, after a message box, after Alt+Tab back) the focus goes
// to the control that last had it, at first the address box; Tab and
// Shift+Tab go through the edit boxes and buttons in the table's order
// (IsDialogMessageW in the message loop); Enter and Space press the focused
// button, Enter in the result box makes a new line, Ctrl+A selects all in an
// edit box, and Esc does nothing. The kinds' builders hold the keys of each
// control (control_kinds.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/control_table.h"
#include "app/win32/control_kinds.h"
#include "app/window_calls.h"
#include "core/controls.h"

namespace qvod::win32 {

// The private message that has the window run the operations that other
// threads handed over (RunOnWindowThread). It carries nothing: any process
// can post it, and it only has the window run what waits in its own queue.
inline constexpr UINT kDrainCallsMessage = WM_APP + 1;

// The message the window posts itself when it finds itself maximised: it then
// takes its normal size back.
inline constexpr UINT kRestoreNormalMessage = WM_APP + 2;

class MainWindow {
 public:
  // Creates the window with all its controls, centred on the screen and not
  // yet shown. Returns nullptr when the window system refuses.
  static std::unique_ptr<MainWindow> Create();

  // Destroys the window if it is still there.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Returns the window, or nullptr once it has been destroyed.
  HWND hwnd() const { return hwnd_; }

  // Shows the window as show_command asks (the launcher's nCmdShow), except
  // that a request to maximise shows it at its normal size: the window is of
  // fixed size, and refuses to be maximised by any means later too.
  void Show(int show_command);

  // Runs op on the window's thread and returns when it has run: directly when
  // called there; from another thread op is handed over to the window's
  // queue of calls, which the window runs on kDrainCallsMessage while the
  // caller waits (see app/window_calls.h). The window's thread never waits
  // for the caller. Returns false, op not run, once the window is being
  // destroyed. Any thread; the window object must outlive the call.
  bool RunOnWindowThread(const std::function<void()>& op);

  // Returns the control named name in the table, or nullptr.
  HWND ControlWindow(std::u8string_view name) const;
  // Returns the control that the core calls control.
  HWND ControlWindow(Control control) const;

  // Returns the DPI that the layout is scaled to (96: the table's own sizes).
  int Dpi() const { return dpi_; }
  // Returns a length of the table scaled to that DPI.
  int Scale(int length) const;

  // Sets what runs at WM_DESTROY, before the message loop is told to end
  // (the window's will-be-destroyed event).
  void SetOnDestroying(std::function<void()> handler) { on_destroying_ = std::move(handler); }

  // Sets and returns the text colour of an edit box or a label.
  void SetTextColor(HWND control, Rgb color);
  Rgb TextColor(HWND control) const;

  // Shows the busy pointer over the window, its group boxes, buttons and
  // labels while busy is true; the edit boxes keep their I-beam and the
  // hyperlink box its pointing hand.
  void SetBusy(bool busy);
  bool Busy() const { return busy_; }

  // Keeps control from drawing anything until the operations in hand have
  // run (it is without WS_VISIBLE meanwhile: what WM_SETREDRAW does on
  // Windows, and not under Wine 8, where the edit control's scroll bar is
  // drawn again at each insertion, for milliseconds each time), and has it
  // painted whole, frame included, within kRepaintMs, once for all the
  // changes made meanwhile. Window's thread.
  void Quieten(HWND control);
  static constexpr UINT kRepaintMs = 30;

 private:
  MainWindow() = default;
  bool Build();
  bool BuildControl(const ControlEntry& entry, int id);
  HFONT FontOfHeight(int px);
  WindowControl* StateOf(HWND control);
  const WindowControl* StateOf(HWND control) const;
  void CentreOnScreen();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Hands a message that a control sent to the window to the control's builder.
  std::optional<LRESULT> Reflect(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnSetCursor(WPARAM wparam, LPARAM lparam);
  void OnGetMinMaxInfo(MINMAXINFO& info) const;
  void OnActivate(WPARAM wparam);
  // Puts the focus back in the control that last had it, or at first in the
  // address box with its whole text selected (a pasted address replaces it).
  void RestoreFocus();
  void OnDestroy();
  // Runs the calls of other threads; when some still wait after a slice,
  // has the window come back for them after its own messages.
  void DrainCalls();
  // Gives the control quietened WS_VISIBLE back, once the operations in
  // hand have run.
  void EndQuiet();
  // Paints the control quietened, now or when its time has come.
  void PaintNow();
  void PaintIfDue();

  HWND hwnd_ = nullptr;
  // The window and its thread as made, for other threads: hwnd_ changes on
  // the window's thread when the window goes.
  HWND handle_ = nullptr;
  DWORD thread_id_ = 0;
  int dpi_ = 96;
  std::vector<WindowControl> controls_;
  RECT normal_rect_{};                        // the outer rectangle, centred on the screen
  std::vector<std::pair<int, HFONT>> fonts_;  // by character height; owned
  std::function<void()> on_destroying_;
  bool busy_ = false;
  HWND last_focus_ = nullptr;  // the control that had the focus when the window lost it

  HWND quiet_ = nullptr;      // the control without WS_VISIBLE for the operations in hand
  HWND to_paint_ = nullptr;   // the control to paint whole
  DWORD to_paint_since_ = 0;  // GetTickCount() when it was first quietened
  WindowCalls calls_{[this] { PostMessageW(handle_, kDrainCallsMessage, 0, 0); }};
};

}  // namespace qvod::win32
