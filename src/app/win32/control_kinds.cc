/*
 * Holds the label kind, the ControlBuilder defaults that let a kind override only what it needs,
 * and BuilderOf. BuilderOf maps each ControlKind to its single builder. Each builder is a
 * function-local static, made on first use and shared by every control of its kind.
 */
#include "app/win32/control_kinds.h"

#include "app/win32/silver_look.h"

namespace qvod::win32 {
namespace {

// A static text control: black (or its table colour) on the button face, no
// border, no prefix characters.
// https://learn.microsoft.com/windows/win32/controls/static-control-styles
class LabelKind : public ControlBuilder {
 public:
  ControlForm Form() const override {
    return {L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0};
  }

  std::optional<LRESULT> OnReflected(WindowControl& control, UINT message, WPARAM wparam,
                                     LPARAM) const override {
    // Any other message gives nullopt, so the window's default handling answers it.
    if (message != WM_CTLCOLORSTATIC) {
      return std::nullopt;
    }
    const auto dc = reinterpret_cast<HDC>(wparam);
    ::SetTextColor(dc, ToColorRef(control.text_color));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The brush belongs to the system, so neither the label nor the window deletes it.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
};

}  // namespace

void ControlBuilder::SetUp(WindowControl&) const {}

void ControlBuilder::OnWindowBuilt(WindowControl&) const {}

std::optional<LRESULT> ControlBuilder::OnReflected(WindowControl&, UINT, WPARAM, LPARAM) const {
  return std::nullopt;
}

const ControlBuilder& LabelBuilder() {
  static const LabelKind kind;
  return kind;
}

const ControlBuilder& BuilderOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kGroupBox:
      return GroupBoxBuilder();
    case ControlKind::kOneLineEdit:
      return OneLineEditBuilder();
    case ControlKind::kMultiLineEdit:
      return ResultBoxBuilder();
    case ControlKind::kButton:
      return PushButtonBuilder();
    case ControlKind::kLabel:
      return LabelBuilder();
    case ControlKind::kHyperlinkBox:
      return HyperlinkBoxBuilder();
  }
  // Reached only for a value outside the listed enumerators; such a control is built as a label.
  return LabelBuilder();
}

}  // namespace qvod::win32
