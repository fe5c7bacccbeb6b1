/*
 * Gathers a response body piece by piece. Keep appends arriving bytes, first into text_'s reserved
 * room and then into 1 MiB blocks, while noting the first NUL. Join copies everything into one
 * buffer sized by WithRoom. Take and TakeText hand the text out and reset the counters, and Drop
 * discards it all.
 */
#include "fetch/response_body.h"

#include <algorithm>
#include <utility>

#include "platform/bytes.h"
#include "platform/shared_text.h"

namespace qvod {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

std::string ResponseBody::Buffer(std::size_t capacity) {
  std::string buffer = platform::TakeSpareBuffer(capacity);
  buffer.clear();  // it may hold the bytes of the text it was
  buffer.reserve(capacity);
  return buffer;
}

void ResponseBody::Keep(const char* data, std::size_t bytes) {
  // Only the first NUL counts, offset by the bytes already kept: a NUL at 5 in a chunk arriving
  // after 100 bytes gives 105.
  if (first_nul_ == kNoNul) {
    if (const std::size_t nul = platform::FindByte({data, bytes}, '\0');
        nul != std::string_view::npos) {
      first_nul_ = received_ + nul;
    }
  }
  received_ += bytes;
  // text_ is filled only while no block exists, which keeps the bytes in order; without Reserve it
  // may have little room, and nearly everything goes to blocks.
  if (blocks_.empty()) {
    const std::size_t fits = std::min(text_.capacity() - text_.size(), bytes);
    text_.append(data, fits);
    data += fits;
    bytes -= fits;
  }
  while (bytes > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(kBlockBytes);
    }
    std::string& block = blocks_.back();
    const std::size_t fits = std::min(block.capacity() - block.size(), bytes);
    block.append(data, fits);
    data += fits;
    bytes -= fits;
  }
}

const std::string& ResponseBody::Join() {
  if (blocks_.empty()) {
    return text_;
  }
  std::string whole = Buffer(WithRoom(received_));
  whole.append(text_);
  // Swapping with an empty string releases the capacity that clear would keep, so each block's
  // memory is returned before the next is copied.
  std::string().swap(text_);
  for (std::string& block : blocks_) {
    whole.append(block);
    std::string().swap(block);
  }
  std::vector<std::string>().swap(blocks_);
  text_ = std::move(whole);
  return text_;
}

std::string ResponseBody::Take() {
  Join();
  received_ = 0;
  first_nul_ = kNoNul;
  return std::exchange(text_, std::string());
}

std::string ResponseBody::TakeText() {
  // first_nul_ is read before Take resets it.
  const std::size_t nul = first_nul_;
  std::string text = Take();
  if (nul != kNoNul) {
    text.resize(nul);
  }
  return text;
}

void ResponseBody::Drop() {
  std::string().swap(text_);
  std::vector<std::string>().swap(blocks_);
  received_ = 0;
  first_nul_ = kNoNul;
}

}  // namespace qvod
