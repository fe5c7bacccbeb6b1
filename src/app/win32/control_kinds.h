// The kinds of control of the Win32 window, one builder each. A builder keeps
// in one place what its kind is made of (window class and style bits), its
// set-up once made, its colours, pointer, painting and keys. Every control is
// a child of the main window, which reflects to the control's builder the
// messages that the control sends it (WM_COMMAND, WM_NOTIFY with custom draw,
// WM_CTLCOLOR*); what a builder does not answer gets the default handling.
// Everything here runs on the window's thread.
#pragma once

#include <windows.h>

#include <optional>

#include "app/control_table.h"
#include "core/controls.h"

namespace qvod::win32 {

// One control of the window as the window keeps it.
struct WindowControl {
  const ControlEntry* entry = nullptr;
  HWND hwnd = nullptr;
  Rgb text_color;               // edit boxes and labels
  HBRUSH background = nullptr;  // owned by the window; nullptr: the kind's default
};

// What a control is made with: CreateWindowExW's class, style and extended style.
struct ControlForm {
  const wchar_t* class_name;
  DWORD style;
  DWORD ex_style;
};

class ControlBuilder {
 public:
  virtual ~ControlBuilder() = default;

  // Returns the class and style bits of the kind (WS_CHILD and WS_VISIBLE included).
  virtual ControlForm Form() const = 0;

  // Sets up a control just made: its limits, colours and own message handling.
  virtual void SetUp(WindowControl& control) const;

  // Runs once every control of the window has been made (its place among them).
  virtual void OnWindowBuilt(WindowControl& control) const;

  // Answers a message that the control sent to the window, or gives nothing
  // when the window's default handling should answer it.
  virtual std::optional<LRESULT> OnReflected(WindowControl& control, UINT message, WPARAM wparam,
                                             LPARAM lparam) const;

  // Returns true when the control shows a pointer of its own (the I-beam, the
  // pointing hand) even while the window shows that it is busy.
  virtual bool KeepsItsPointer() const { return false; }
};

// Returns the builder of kind.
const ControlBuilder& BuilderOf(ControlKind kind);

// The builders, each with its kind's code.
const ControlBuilder& GroupBoxBuilder();     // group_box.cc
const ControlBuilder& OneLineEditBuilder();  // edit_boxes.cc
const ControlBuilder& ResultBoxBuilder();    // edit_boxes.cc

// Inserts text at the end of the result box, with the caret after it and
// scrolled into view; the user cannot undo the insertion.
void AppendToResultBox(HWND box, const wchar_t* text);  // edit_boxes.cc
const ControlBuilder& PushButtonBuilder();              // push_button.cc
const ControlBuilder& LabelBuilder();                   // control_kinds.cc
const ControlBuilder& HyperlinkBoxBuilder();            // hyperlink_box.cc

}  // namespace qvod::win32
