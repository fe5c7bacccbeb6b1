/*
 * Keeps the installed Controls behind a mutex, and keeps HeadlessControls in memory, where every
 * member takes mutex_ first. Plain controls are strings indexed by the enum's value. The result
 * box is a list of blocks that AppendResult fills through platform::Writer, letting the last
 * block's length run past last_size_. Each reader of the box (Text, TakeText, TakeResultBlocks)
 * calls SettleResult first, so the unused tail is never read out.
 */
#include "core/controls.h"

#include <algorithm>
#include <utility>

#include "platform/writer.h"

namespace qvod {
namespace {

// The mutex guards only the pointer. A caller keeps its own shared_ptr, so a later SetControls
// does not destroy controls still in use.
std::mutex g_controls_mutex;
std::shared_ptr<Controls> g_controls;

// The size of a result box block: big enough that a box goes out in a few
// large writes, small enough that the last block's unused room costs little.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The six enumerators index texts_ and colors_ in declaration order, so their order must match
// those arrays.
std::size_t Index(Control control) { return static_cast<std::size_t>(control); }

// One block is copied out without summing. For more blocks the total is reserved first, so the
// join allocates once; no blocks give an empty string.
std::string Joined(const std::vector<std::string>& blocks) {
  if (blocks.size() == 1) {
    return blocks.front();
  }
  std::size_t size = 0;
  for (const std::string& block : blocks) {
    size += block.size();
  }
  std::string text;
  text.reserve(size);
  for (const std::string& block : blocks) {
    text += block;
  }
  return text;
}

}  // namespace

void SetControls(std::shared_ptr<Controls> controls) {
  std::lock_guard lock(g_controls_mutex);
  g_controls = std::move(controls);
}

std::shared_ptr<Controls> GetControls() {
  std::lock_guard lock(g_controls_mutex);
  // The first call with nothing installed installs a HeadlessControls, so later calls share that
  // same one.
  if (!g_controls) {
    g_controls = std::make_shared<HeadlessControls>();
  }
  return g_controls;
}

std::string HeadlessControls::Text(Control control) {
  std::lock_guard lock(mutex_);
  if (control == Control::kResultBox) {
    SettleResult();
    return Joined(result_);
  }
  return texts_[Index(control)];
}

void HeadlessControls::SetText(Control control, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (control == Control::kResultBox) {
    // The box becomes one block holding exactly text, or no block at all. A text not ending in a
    // line feed makes later appends grow this block.
    result_.clear();
    if (!text.empty()) {
      result_.emplace_back(text);
    }
    last_size_ = text.size();
    return;
  }
  texts_[Index(control)] = std::string(text);
}

std::string HeadlessControls::TakeText(Control control) {
  std::lock_guard lock(mutex_);
  if (control == Control::kResultBox) {
    SettleResult();
    // A single block is moved out rather than copied.
    std::string text = result_.size() == 1 ? std::move(result_.front()) : Joined(result_);
    result_.clear();
    last_size_ = 0;
    return text;
  }
  return std::exchange(texts_[Index(control)], std::string());
}

std::vector<std::string> HeadlessControls::TakeResultBlocks() {
  std::lock_guard lock(mutex_);
  SettleResult();
  // With result_ empty, the next append starts a fresh block at offset 0.
  last_size_ = 0;
  return std::exchange(result_, {});
}

void HeadlessControls::AppendResult(std::string_view text) {
  // Returning before anything else means an empty append never opens a block.
  if (text.empty()) {
    return;
  }
  std::lock_guard lock(mutex_);
  // A block ends only after a line feed: a line that goes on past the
  // block's room grows the block.
  if (result_.empty() || (text.size() > result_.back().capacity() - last_size_ &&
                          result_.back()[last_size_ - 1] == '\n')) {
    // A new block starts only when text does not fit the last block's room and that block's text
    // ends with a line feed. With 10 bytes free, a 20 byte append after a line feed opens a new
    // block, but after a partial line it goes on in the old block, which grows. The old block is
    // trimmed first, and a text larger than a megabyte gets a block reserved to its own size.
    SettleResult();
    result_.emplace_back().reserve(std::max(kBlockBytes, text.size()));
    last_size_ = 0;
  }
  platform::Writer put(result_.back(), last_size_);
  put.Put(text);
  // The writer's end becomes the block's text length. The string's own length may stay ahead until
  // SettleResult.
  last_size_ = put.size();
}

void HeadlessControls::SettleResult() {
  if (!result_.empty()) {
    // Only the last block can carry an unused tail, since each earlier one was trimmed before the
    // next began.
    result_.back().resize(last_size_);
  }
}

void HeadlessControls::SetWindowCaption(std::string_view text) {
  std::lock_guard lock(mutex_);
  caption_ = std::string(text);
}

void HeadlessControls::SetLinkAddress(std::string_view address) {
  std::lock_guard lock(mutex_);
  link_ = std::string(address);
}

void HeadlessControls::SetTextColor(Control control, Rgb color) {
  std::lock_guard lock(mutex_);
  colors_[Index(control)] = color;
}

void HeadlessControls::SetBusy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
}

std::string HeadlessControls::WindowCaption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

std::string HeadlessControls::LinkAddress() const {
  std::lock_guard lock(mutex_);
  return link_;
}

Rgb HeadlessControls::TextColor(Control control) const {
  std::lock_guard lock(mutex_);
  return colors_[Index(control)];
}

bool HeadlessControls::Busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace qvod
