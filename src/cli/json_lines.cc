/*
 * Writes qvodgrab-cli's --format jsonl output, one JSON object per line, appended to a string. A
 * link line arrives as GBK bytes. SplitLinkLine cuts it into its size, hash and name fields, and
 * AppendLinkJson writes those fields, converted to UTF-8, alongside the page, the channel and the
 * index. AppendJsonString does all the quoting: it keeps valid UTF-8 and escapes control
 * characters. It also replaces bytes that are not valid UTF-8 and writes code points at or above
 * platform::kStrayByteBase + 0x80 as escaped surrogate pairs, reporting that it did so.
 */
#include "cli/json_lines.h"

#include <algorithm>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/gbk_text.h"

namespace qvod {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(unit >> shift) & 0xF];
  }
}

// Returns the length of the valid UTF-8 sequence at the start of text and its
// code point, or 0 when it is not one (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above would exceed
  // U+10FFFF, so none of them are taken. The caller guarantees that text is not empty.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1F, min = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0F, min = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong three- and four-byte forms fall below min and are refused. For example, E0 80 80
  // decodes to 0, which is below 0x800, and ED A0 80 decodes to the surrogate 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void AppendGbkAsJson(std::string& out, std::string_view gbk, bool* stray = nullptr) {
  const bool had = AppendJsonString(out, platform::GbkToUtf8(gbk));
  if (stray != nullptr) {
    *stray = had;
  }
}

}  // namespace

std::optional<LinkFields> SplitLinkLine(std::string_view line) {
  constexpr std::string_view kScheme = "qvod://";
  // The prefix is tested before the line ends are trimmed, so a line only needs to start with the
  // scheme.
  if (line.substr(0, kScheme.size()) != kScheme) {
    return std::nullopt;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  line.remove_prefix(kScheme.size());
  // The places of the first two bars and the last one, by characters.
  std::size_t bars[2] = {std::string_view::npos, std::string_view::npos};
  std::size_t last = std::string_view::npos;
  int found = 0;
  // The scan steps through the line by platform::NextChar rather than byte by byte, so a bar
  // counts only where a character starts.
  for (std::size_t i = 0; i < line.size(); i = platform::NextChar(line, i)) {
    if (line[i] != '|') {
      continue;
    }
    if (found < 2) {
      bars[found] = i;
    }
    ++found;
    last = i;
  }
  if (found < 3) {
    return std::nullopt;
  }
  return LinkFields{line.substr(0, bars[0]), line.substr(bars[0] + 1, bars[1] - bars[0] - 1),
                    line.substr(bars[1] + 1, last - bars[1] - 1)};
}

// Returns true when at least one code point was written as a surrogate pair by the branch for
// stray bytes.
bool AppendJsonString(std::string& out, std::string_view utf8) {
  bool stray = false;
  out += '"';
  while (!utf8.empty()) {
    const auto c = static_cast<unsigned char>(utf8.front());
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      utf8.remove_prefix(1);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(utf8, code);
    // A byte that starts no valid sequence is replaced on its own by U+FFFD, and decoding resumes
    // at the next byte.
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      utf8.remove_prefix(1);
      continue;
    }
    if (code >= platform::kStrayByteBase + 0x80) {
      const char32_t offset = code - 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (offset >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
      stray = true;
    } else {
      out.append(utf8.substr(0, length));
    }
    utf8.remove_prefix(length);
  }
  out += '"';
  return stray;
}

// A line that is not a link still yields an object: size is null, hash and name are empty strings,
// and the trimmed line is kept in "line".
void AppendLinkJson(std::string& out, std::string_view page, int channel, int index,
                    std::string_view gbk_line) {
  std::string_view line = gbk_line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  const std::optional<LinkFields> fields = SplitLinkLine(line);
  out += "{\"page\":";
  AppendJsonString(out, page);
  out += ",\"channel\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index);
  out += ",\"size\":";
  std::string_view size = fields ? fields->size : std::string_view();
  // The limit of 18 digits keeps every size below 10^18, within a signed 64-bit integer. Leading
  // zeros are removed: "007" is written as 7, and "000" as 0.
  if (!size.empty() && size.size() <= 18 &&
      std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A JSON number has no leading zeros.
    while (size.size() > 1 && size.front() == '0') {
      size.remove_prefix(1);
    }
    out += size;
  } else {
    out += "null";
  }
  out += ",\"hash\":";
  AppendGbkAsJson(out, fields ? fields->hash : std::string_view());
  out += ",\"name\":";
  bool stray = false;
  AppendGbkAsJson(out, fields ? fields->name : std::string_view(), &stray);
  out += stray ? ",\"name_stray_bytes\":true" : ",\"name_stray_bytes\":false";
  out += ",\"line\":";
  AppendGbkAsJson(out, line);
  out += "}\n";
}

// The page, the error and the message are quoted as UTF-8 as they are, with no conversion from
// GBK.
void AppendErrorJson(std::string& out, std::string_view page, std::string_view error,
                     std::string_view message) {
  out += "{\"page\":";
  AppendJsonString(out, page);
  out += ",\"error\":";
  AppendJsonString(out, error);
  out += ",\"message\":";
  AppendJsonString(out, message);
  out += "}\n";
}

}  // namespace qvod
