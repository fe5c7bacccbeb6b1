// Finding a byte and moving bytes as the rewrites and scans do, checked
// against plain loops at every length and position around the blocks of
// sixteen and sixty-four that the Windows build steps by.
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qvod::platform {
namespace {

std::size_t PlainFind(std::string_view text, char byte, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == byte) {
      return i;
    }
  }
  return std::string_view::npos;
}

TEST(FindByte, FindsTheFirstAtOrAfterFromAtEveryLengthAndPosition) {
  for (std::size_t n = 0; n <= 200; ++n) {
    // No byte, one byte at each position, and two (the first one counts).
    for (std::size_t at = 0; at <= n; ++at) {
      std::string text(n, 'a');
      if (at < n) {
        text[at] = '\n';
        if (at + 37 < n) {
          text[at + 37] = '\n';
        }
      }
      // A buffer's bytes past the text are never read as the text's.
      const std::string padded = text + "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
      const std::string_view view(padded.data(), n);
      for (const std::size_t from : {std::size_t{0}, std::size_t{1}, at, at + 1, n, n + 5}) {
        ASSERT_EQ(FindByte(view, '\n', from), PlainFind(view, '\n', from))
            << "length " << n << ", byte at " << at << ", from " << from;
      }
    }
  }
}

TEST(FindByte, ComparesBytesWhateverTheirValue) {
  const std::string text = std::string(70, '\x80') + '\0' + std::string(5, '\xFF') + '\x81';
  EXPECT_EQ(FindByte(text, '\0'), 70u);
  EXPECT_EQ(FindByte(text, '\xFF'), 71u);
  EXPECT_EQ(FindByte(text, '\x81'), 76u);
  EXPECT_EQ(FindByte(text, '\x7F'), std::string_view::npos);
}

}  // namespace
}  // namespace qvod::platform
