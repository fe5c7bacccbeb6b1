/*
 * Holds every control of the main window as one constant table and answers lookups on it.
 * MainWindowControls hands out the whole table, FindControl searches it by name, RectInWindow uses
 * FindControl to add a parent group box's place, and ControlName maps the core's Control values to
 * names in the table. Names are compared byte for byte as UTF-8, so a lookup must use the exact
 * name held in a row. Each group box row comes before the rows that name it as parent.
 */
#include "app/control_table.h"

#include <algorithm>

#include "app/startup.h"
#include "extract/channels.h"
#include "output/address_list.h"
#include "output/seed_files.h"

namespace qvod {
namespace {

// Background of the edit boxes.
constexpr Rgb kWhite{255, 255, 255};
constexpr int kLarge = 19;  // character heights in pixels
constexpr int kSmall = 14;
// Initial text of 编辑框1.
constexpr char8_t kAddress[] = u8"http://www.example-movies.test/movie.asp?id=4983";

using K = ControlKind;

// Each row: name, kind, parent, x, y, width, height, text, font height, text
// colour, background, click handler. The address box starts with a real-looking
// page address so that a channel can be tried at once (the host is a reserved
// test name). The banner starts silver and turns black when it stands complete,
// as the version link does.
// clang-format off
constexpr ControlEntry kControls[] = {
    {u8"分组框1",     K::kGroupBox,      u8"",        {8, 8, 472, 248},    u8"",         0,      {},      {},     nullptr},
    {u8"编辑框1",     K::kOneLineEdit,   u8"分组框1", {8, 16, 384, 24},    kAddress,     kLarge, kBlack,  kWhite, nullptr},
    {u8"按钮2",       K::kButton,        u8"分组框1", {400, 16, 64, 24},   u8"清除",     0,      {},      {},     OnClearClicked},
    {u8"编辑框2",     K::kMultiLineEdit, u8"分组框1", {8, 56, 456, 176},   u8"",         kSmall, kBlack,  kWhite, nullptr},
    {u8"分组框2",     K::kGroupBox,      u8"",        {8, 264, 224, 64},   u8"查询",     0,      {},      {},     nullptr},
    {u8"查询1",       K::kButton,        u8"分组框2", {24, 24, 48, 24},    u8"通道1",    0,      {},      {},     OnChannel1Clicked},
    {u8"查询2",       K::kButton,        u8"分组框2", {88, 24, 48, 24},    u8"通道2",    0,      {},      {},     OnChannel2Clicked},
    {u8"查询3",       K::kButton,        u8"分组框2", {160, 24, 48, 24},   u8"通道3",    0,      {},      {},     OnChannel3Clicked},
    {u8"分组框3",     K::kGroupBox,      u8"",        {240, 264, 240, 64}, u8"操作",     0,      {},      {},     nullptr},
    {u8"保存地址",    K::kButton,        u8"分组框3", {16, 24, 64, 24},    u8"保存地址", 0,      {},      {},     SaveAddressList},
    {u8"一键转种",    K::kButton,        u8"分组框3", {96, 24, 64, 24},    u8"一键转种", 0,      {},      {},     WriteSeedFiles},
    {u8"按钮1",       K::kButton,        u8"分组框3", {176, 24, 56, 24},   u8"强制结束", 0,      {},      {},     OnForceQuitClicked},
    {u8"分组框4",     K::kGroupBox,      u8"",        {8, 336, 472, 48},   u8"改名",     0,      {},      {},     nullptr},
    {u8"编辑框3",     K::kOneLineEdit,   u8"分组框4", {64, 16, 112, 24},   u8"",         kSmall, kBlack,  kWhite, nullptr},
    {u8"标签1",       K::kLabel,         u8"分组框4", {216, 16, 16, 24},   u8"改",       0,      kBlack,  {},     nullptr},
    {u8"编辑框4",     K::kOneLineEdit,   u8"分组框4", {264, 16, 112, 24},  u8"",         kSmall, kBlack,  kWhite, nullptr},
    {u8"批量改名",    K::kButton,        u8"分组框4", {408, 16, 56, 24},   u8"批量改名", 0,      {},      {},     BatchRename},
    {u8"标签2",       K::kLabel,         u8"",        {8, 384, 416, 16},   u8"",         0,      kSilver, {},     nullptr},
    {u8"超级链接框1", K::kHyperlinkBox,  u8"",        {424, 384, 56, 16},  u8"版本V1.0", 0,      kSilver, {},     nullptr},
};
// clang-format on

}  // namespace

// The span views the static array, so it stays valid for the whole run and keeps the table's row
// order.
std::span<const ControlEntry> MainWindowControls() { return kControls; }

const ControlEntry* FindControl(std::u8string_view name) {
  // Linear search from the first row; the first row with an equal name wins.
  const auto* found =
      std::find_if(std::begin(kControls), std::end(kControls),
                   [name](const ControlEntry& entry) { return entry.name == name; });
  return found == std::end(kControls) ? nullptr : found;
}

// Adds only one level of nesting, the parent's own place, which is enough because every group box
// here sits directly in the window. For example, 编辑框1 at {8, 16} inside 分组框1 at {8, 8} comes out
// at {16, 24}, still 384 by 24.
ControlRect RectInWindow(const ControlEntry& entry) {
  ControlRect rect = entry.rect;
  // An empty parent, or a parent name absent from the table, leaves the rectangle as the row gives
  // it.
  if (const ControlEntry* parent = entry.parent.empty() ? nullptr : FindControl(entry.parent)) {
    rect.x += parent->rect.x;
    rect.y += parent->rect.y;
  }
  return rect;
}

std::u8string_view ControlName(Control control) {
  // Each enumerator listed here returns the name of a row in the table.
  switch (control) {
    case Control::kAddressBox:
      return u8"编辑框1";
    case Control::kResultBox:
      return u8"编辑框2";
    case Control::kFindBox:
      return u8"编辑框3";
    case Control::kReplaceBox:
      return u8"编辑框4";
    case Control::kBannerLabel:
      return u8"标签2";
    case Control::kVersionLink:
      return u8"超级链接框1";
  }
  // Reached only for a value outside the listed enumerators; FindControl finds no row for the
  // empty name, so it returns nullptr.
  return {};
}

}  // namespace qvod
