// The body of one response as it arrives, gathered so that memory never runs
// far ahead of the bytes: into one buffer while it has room reserved for an
// announced length, the rest into blocks of 1 MiB, joined once at the end.
// Growing a single buffer instead copies it at every doubling, with the old
// and the new buffer alive at once: a body refused at the cap cost about twice
// the cap. Gathered this way, an arriving body's storage never exceeds its
// size and one block. The first NUL byte is noted as the bytes arrive, while
// they are fresh in the cache, so that the body's text (the bytes before it)
// needs no second pass over many megabytes.
//
// The buffer of the joined body has an eighth more room than the body: the
// channels' rewrite that lengthens a page (// to %2F%2F) then widens it in
// place, in memory already written, instead of writing a second buffer of
// the page's size into fresh memory. Room never written costs no memory.
// A large body's buffer is the spare buffer when that is large enough
// (platform::TakeSpareBuffer): the memory of the last large text let go of,
// which the system need not hand over afresh, page by page, as it must for
// each large block on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvod {

class ResponseBody {
 public:
  // Returns the number of bytes kept since the last Drop.
  std::size_t size() const { return received_; }

  // Reserves room for a body of bytes (and the room above), before the first Keep.
  void Reserve(std::size_t bytes) { text_ = Buffer(WithRoom(bytes)); }

  // Keeps bytes of the body after those kept so far.
  void Keep(const char* data, std::size_t bytes);

  // Makes the body one text, in one allocation of its final size; each block
  // is freed as soon as it has been copied. Returns the text.
  const std::string& Join();

  // Returns the joined text and leaves the body empty.
  std::string Take();

  // Take, cut before the first NUL byte.
  std::string TakeText();

  // Empties the body and gives its storage back.
  void Drop();

 private:
  static constexpr std::size_t kNoNul = static_cast<std::size_t>(-1);

  // The capacity given to a body of bytes.
  static std::size_t WithRoom(std::size_t bytes) { return bytes + bytes / 8 + 64; }

  // Returns an empty string with at least capacity, in the spare buffer when
  // that is large enough.
  static std::string Buffer(std::size_t capacity);

  std::string text_;
  std::vector<std::string> blocks_;  // the bytes after text_'s reserved room
  std::size_t received_ = 0;         // bytes in text_ and blocks_
  std::size_t first_nul_ = kNoNul;   // the position of the first NUL byte kept
};

}  // namespace qvod
