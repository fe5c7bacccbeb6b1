#include "platform/shared_text.h"

#include <mutex>
#include <utility>

namespace qvod::platform {
namespace {

constexpr std::size_t kSmallestSpare = std::size_t{1} << 20;

struct Spare {
  std::mutex mutex;
  std::string buffer;
};

Spare& TheSpare() {
  static auto* spare = new Spare;  // never destroyed: texts may be let go of at exit
  return *spare;
}

}  // namespace

std::string TakeSpareBuffer(std::size_t capacity) {
  std::string taken;
  if (capacity >= kSmallestSpare) {
    Spare& spare = TheSpare();
    std::lock_guard lock(spare.mutex);
    if (spare.buffer.capacity() >= capacity) {
      taken.swap(spare.buffer);
    }
  }
  return taken;
}

void KeepSpareBuffer(std::string&& buffer) {
  std::string dropped;  // freed after the lock is let go of
  if (buffer.capacity() >= kSmallestSpare) {
    Spare& spare = TheSpare();
    std::lock_guard lock(spare.mutex);
    dropped.swap(buffer);
    if (dropped.capacity() > spare.buffer.capacity()) {
      dropped.swap(spare.buffer);
    }
  } else {
    dropped.swap(buffer);
  }
}

bool SharedText::TakeIfSole(std::string& out) {
  if (!text_ || text_.use_count() != 1) {
    return false;
  }
  // The text was made as a std::string of its own (the constructor); only
  // its holders' view of it is const.
  out = std::move(const_cast<std::string&>(*text_));
  text_.reset();
  return true;
}

void SharedText::LetGo(const std::string* text) {
  std::string* owned = const_cast<std::string*>(text);
  KeepSpareBuffer(std::move(*owned));
  delete owned;
}

}  // namespace qvod::platform
