// qvodgrab-cli's --format jsonl: one JSON object a line, for jq and scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvod {

// The three fields of a link line "qvod://SIZE|HASH|NAME|" (GBK). The name
// runs to the last "|", so a name may hold "|" itself.
struct LinkFields {
  std::string_view size;
  std::string_view hash;
  std::string_view name;
};

// Splits a link line (its CR LF may follow) into its fields, reading GBK by
// characters, so that a trail byte 0x7C is never taken for a "|". Returns
// nothing when the line is not of that form.
std::optional<LinkFields> SplitLinkLine(std::string_view gbk_line);

// Appends utf8 to out as a JSON string, quotes included. A code point that
// stands for a byte outside GBK (U+10FF80..U+10FFFF, as the GBK conversions
// give it) is written as its \u surrogate pair escape; a byte that is no part
// of valid UTF-8 becomes U+FFFD. Returns true when a stand-in was written.
bool AppendJsonString(std::string& out, std::string_view utf8);

// One link of a page: {"page", "channel", "index", "size", "hash", "name",
// "name_stray_bytes", "line"} and a line feed. size is a number when the field
// is all digits, else null; name_stray_bytes tells whether the name holds
// bytes outside GBK. gbk_line is the link line as the result box holds it.
void AppendLinkJson(std::string& out, std::string_view page, int channel, int index,
                    std::string_view gbk_line);

// A page that gave no link: {"page", "error", "message"} and a line feed.
void AppendErrorJson(std::string& out, std::string_view page, std::string_view error,
                     std::string_view message);

}  // namespace qvod
