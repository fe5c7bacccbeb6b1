/*
 * Turns the text of an address file into accepted and refused entries, in line order. A leading
 * UTF-8 byte order mark is dropped, then each LF-ended line is trimmed by Trimmed and numbered.
 * IsWebAddress, which uses StartsFolded for its case-blind scheme test, sorts every line that is
 * not blank or a comment.
 */
#include "cli/address_input.h"

#include <algorithm>

#include "platform/gbk_text.h"

namespace qvod {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trimmed(std::string_view line) {
  // CR counts as a blank, so a CR LF line end leaves no CR on the line.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) {
    line.remove_prefix(1);
  }
  while (!line.empty() && blank(line.back())) {
    line.remove_suffix(1);
  }
  return line;
}

bool StartsFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::FoldedEqual(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  std::size_t scheme = 0;
  if (StartsFolded(address, "http://")) {
    scheme = 7;
  } else if (StartsFolded(address, "https://")) {
    scheme = 8;
  } else {
    return false;
  }
  return address.size() > scheme && std::all_of(address.begin(), address.end(), [](char c) {
           return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
         });
}

AddressList ReadAddressList(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  AddressList list;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // With no LF left, the rest is the last line and the loop ends; a final LF leaves nothing, so
    // no empty extra line is counted.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#') {
      continue;
    }
    auto& into = IsWebAddress(line) ? list.addresses : list.refused;
    into.push_back({std::string(line), number});
  }
  return list;
}

}  // namespace qvod
