// The window's control table: the rules that both windows rely on when they
// build their controls from it.
#include "app/control_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qvod {
namespace {

std::string Name(std::u8string_view name) { return std::string(name.begin(), name.end()); }

bool Inside(const ControlRect& inner, int width, int height) {
  return inner.x >= 0 && inner.y >= 0 && inner.width > 0 && inner.height > 0 &&
         inner.x + inner.width <= width && inner.y + inner.height <= height;
}

bool Overlap(const ControlRect& a, const ControlRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(ControlTable, ParentsComeFirstAndHoldTheirChildrenWithoutOverlap) {
  std::set<std::u8string_view> seen;
  const auto controls = MainWindowControls();
  for (const ControlSpec& spec : controls) {
    SCOPED_TRACE(Name(spec.name));
    EXPECT_TRUE(seen.insert(spec.name).second) << "the name is taken twice";
    if (spec.parent.empty()) {
      EXPECT_TRUE(Inside(spec.rect, kMainWindowSpec.client_width, kMainWindowSpec.client_height));
    } else {
      // Listed before: a window that builds the controls in order finds it.
      ASSERT_TRUE(seen.contains(spec.parent)) << "parent " << Name(spec.parent);
      const ControlSpec* parent = FindControlSpec(spec.parent);
      ASSERT_NE(parent, nullptr);
      EXPECT_EQ(parent->kind, ControlKind::kGroupBox);
      EXPECT_TRUE(Inside(spec.rect, parent->rect.width, parent->rect.height));
    }
    // A button without a handler, or a handler on a control that is never
    // clicked, is a slip in the table.
    EXPECT_EQ(spec.on_click != nullptr, spec.kind == ControlKind::kButton);
    for (const ControlSpec& other : controls) {
      if (&other != &spec && other.parent == spec.parent) {
        EXPECT_FALSE(Overlap(spec.rect, other.rect)) << "overlaps " << Name(other.name);
      }
    }
  }
}

TEST(ControlTable, EveryControlOfTheCoreIsThereWithItsKind) {
  const struct {
    Control control;
    ControlKind kind;
  } cases[] = {
      {Control::kAddressBox, ControlKind::kOneLineEdit},
      {Control::kResultBox, ControlKind::kMultiLineEdit},
      {Control::kFindBox, ControlKind::kOneLineEdit},
      {Control::kReplaceBox, ControlKind::kOneLineEdit},
      {Control::kBannerLabel, ControlKind::kLabel},
      {Control::kVersionLink, ControlKind::kHyperlinkBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(ControlName(c.control)));
    const ControlSpec* spec = FindControlSpec(ControlName(c.control));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, c.kind);
  }
  EXPECT_EQ(FindControlSpec(u8"编辑框9"), nullptr);
}

}  // namespace
}  // namespace qvod
