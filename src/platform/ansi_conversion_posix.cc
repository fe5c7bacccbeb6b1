/*
 * Off Windows, the ANSI conversions pass straight to the lossless GBK table conversions.
 */
#include "platform/ansi_conversion.h"

#include "platform/codepage.h"

namespace qvod::platform {

std::u16string AnsiToWide(std::string_view gbk) { return GbkToUtf16(gbk); }

std::string WideToAnsi(std::u16string_view text) { return Utf16ToGbk(text); }

}  // namespace qvod::platform
