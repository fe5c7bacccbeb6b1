// The main window and every control on it as plain data, for any window
// toolkit: each window builds its controls from this table, and the tests check
// the real controls against it. Names and texts are UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/controls.h"

namespace qvod {

// What a control is. Kinds carry their standard settings: every edit box is
// editable, black on white by default and hides its selection while it lacks
// the focus; one-line edits scroll sideways and have a sunken border; the
// multi-line result box has a vertical scroll bar, takes Enter as a line break
// and has a flat one-pixel border; labels have no border; the hyperlink box draws
// its text on one line, centred both ways, under a pointing-hand mouse pointer.
enum class ControlKind {
  kGroupBox,
  kOneLineEdit,
  kMultiLineEdit,
  kButton,
  kLabel,
  kHyperlinkBox,
};

// A rectangle in pixels: the top-left corner in the client coordinates of the
// parent (the window or a group box), then the size.
struct ControlRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

struct ControlEntry {
  std::u8string_view name;  // the control's own name, e.g. 编辑框1
  ControlKind kind;
  std::u8string_view parent;  // the group box it sits in; empty: the window
  ControlRect rect;
  std::u8string_view text;        // initial text (a group box's title, a button's caption)
  int font_px;                    // character height of its own font; 0: the window's font
  std::optional<Rgb> text_color;  // the hyperlink box's: its normal colour
  std::optional<Rgb> background;  // none: the window's button-face background shows
  void (*on_click)();             // buttons only: runs on the window's thread
};

// The window itself. The caption starts empty and is set at creation.
struct WindowData {
  int client_width;
  int client_height;
  // Frame and title bar included: the size the window is centred on the screen by.
  int outer_width;
  int outer_height;
  // Character height of the font of every control without a font of its own.
  int font_px;
};

inline constexpr WindowData kMainWindow{489, 400, 495, 426, 12};

// The hyperlink box's text colours while the mouse is over it and after a
// click has opened its address.
inline constexpr Rgb kLinkHoverColor{51, 153, 255};
inline constexpr Rgb kLinkVisitedColor{192, 192, 192};

// Returns every control of the main window, each parent before its children.
std::span<const ControlEntry> MainWindowControls();

// Returns the control named name, or nullptr when the window has none.
const ControlEntry* FindControl(std::u8string_view name);

// Returns the name of the control that the core calls control.
std::u8string_view ControlName(Control control);

// Returns the rectangle of entry in the window's client coordinates: its own
// place plus, inside a group box, the box's place. (The Win32 window makes
// every control a child of the window itself.)
ControlRect RectInWindow(const ControlEntry& entry);

}  // namespace qvod
