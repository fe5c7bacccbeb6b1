// The window's control table: the rules that both windows rely on when they
// build their controls from it.
#include "app/control_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qvod {
namespace {

// Turns a UTF-8 name into a std::string for trace and failure messages, copying the code units
// byte for byte.
std::string Name(std::u8string_view name) { return std::string(name.begin(), name.end()); }

// A rect fits only with a positive size and all of it within 0..width by 0..height; touching the
// far edge counts as inside, so x 8 with width 224 fits a width of 232.
bool Inside(const ControlRect& inner, int width, int height) {
  return inner.x >= 0 && inner.y >= 0 && inner.width > 0 && inner.height > 0 &&
         inner.x + inner.width <= width && inner.y + inner.height <= height;
}

// Edges are half-open, so rects that only share an edge do not overlap: x 0 width 8 and x 8 give 8
// < 8, false.
bool Overlap(const ControlRect& a, const ControlRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(ControlTable, ParentsComeFirstAndHoldTheirChildrenWithoutOverlap) {
  std::set<std::u8string_view> seen;
  const auto controls = MainWindowControls();
  // seen grows in table order, so a parent listed after its child fails the contains check below.
  for (const ControlEntry& entry : controls) {
    SCOPED_TRACE(Name(entry.name));
    EXPECT_TRUE(seen.insert(entry.name).second) << "the name is taken twice";
    if (entry.parent.empty()) {
      EXPECT_TRUE(Inside(entry.rect, kMainWindow.client_width, kMainWindow.client_height));
    } else {
      // Listed before: a window that builds the controls in order finds it.
      ASSERT_TRUE(seen.contains(entry.parent)) << "parent " << Name(entry.parent);
      const ControlEntry* parent = FindControl(entry.parent);
      ASSERT_NE(parent, nullptr);
      EXPECT_EQ(parent->kind, ControlKind::kGroupBox);
      // A child's rect is relative to its group box, so it is checked against the box's size, not
      // the window's.
      EXPECT_TRUE(Inside(entry.rect, parent->rect.width, parent->rect.height));
    }
    // A button without a handler, or a handler on a control that is never
    // clicked, is a slip in the table.
    EXPECT_EQ(entry.on_click != nullptr, entry.kind == ControlKind::kButton);
    // Only siblings under the same parent are compared; each pair is checked from both sides.
    for (const ControlEntry& other : controls) {
      if (&other != &entry && other.parent == entry.parent) {
        EXPECT_FALSE(Overlap(entry.rect, other.rect)) << "overlaps " << Name(other.name);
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
    const ControlEntry* entry = FindControl(ControlName(c.control));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, c.kind);
  }
  // A name the table lacks gives nullptr.
  EXPECT_EQ(FindControl(u8"编辑框9"), nullptr);
}

TEST(ControlTable, RectInWindowAddsTheGroupBoxPlace) {
  const struct {
    const char8_t* name;
    ControlRect rect;
  } cases[] = {
      {u8"分组框2", {8, 264, 224, 64}},
      {u8"查询1", {8 + 24, 264 + 24, 48, 24}},
      {u8"批量改名", {8 + 408, 336 + 16, 56, 24}},
      {u8"超级链接框1", {424, 384, 56, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.name));
    const ControlEntry* entry = FindControl(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(RectInWindow(*entry), c.rect);
  }
}

}  // namespace
}  // namespace qvod
