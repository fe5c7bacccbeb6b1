// The platform's own code page 936 conversion: the system's on Windows (run
// under Wine), the tables elsewhere. Both keep every byte of a text that is
// not GBK.
#include "platform/ansi_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "test_support.h"

namespace qvod::platform {
namespace {

using qvod::testing::Gbk;

TEST(AnsiConversion, EveryTextComesBackByteForByte) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ascii", "qvod://a|b|c|\r\n"},
      {"chinese", Gbk("影音 第01集.rmvb")},
      {"pinyin letters GBK has", Gbk("é ü")},
      {"single-byte euro sign", "\x80"},
      {"lead byte with a trail that is no GBK trail", "n\x81\x7F.rmvb"},
      {"lead byte at the end", "a\x81"},
      {"runs of bytes that are no characters", "\xFF\xFF\x80\x80\x81"},
      {"second byte q after a lead byte", "\x81q"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToAnsi(AnsiToWide(c.text)), c.text) << c.name;
  }
}

TEST(AnsiConversion, CharactersAndStrayBytesInUtf16) {
  EXPECT_EQ(AnsiToWide(Gbk("影音a")), u"影音a");
  // A byte that starts no character stands for itself, after the text before it.
  const std::u16string stray = AnsiToWide("a\x81\x7F");
  ASSERT_EQ(stray.size(), 4u);
  EXPECT_EQ(stray[0], u'a');
  EXPECT_EQ(char32_t{0x10000} + ((stray[1] - 0xD800u) << 10) + (stray[2] - 0xDC00u),
            kStrayByteBase + 0x81);
  EXPECT_EQ(stray[3], u'\x7F');
}

TEST(AnsiConversion, WhatGbkLacksBecomesASubstitute) {
  EXPECT_EQ(WideToAnsi(u"x\xD800y"), "x?y");  // a lone surrogate
  EXPECT_EQ(WideToAnsi(u"\u00BD"), "?");      // no substitute anywhere
  EXPECT_EQ(WideToAnsi(u"\u20AC"), "\x80");
}

}  // namespace
}  // namespace qvod::platform
