// The list of page addresses that qvodgrab-cli reads with -i: one address a
// line, as a user keeps a series' episode pages in a text file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvod {

struct ListedAddress {
  std::string address;
  int line = 0;  // 1 for the first line
};

struct AddressList {
  std::vector<ListedAddress> addresses;  // in the order of the lines
  std::vector<ListedAddress> refused;    // lines that hold no http or https address
};

// Reads text as an address list. A UTF-8 byte order mark at its start is
// ignored; line ends are LF or CR LF. Blanks (spaces and tabs) around a line
// are trimmed; blank lines and lines whose first character is "#" are skipped.
// Any other line is an address when IsWebAddress says so, and refused if not.
AddressList ReadAddressList(std::string_view text);

// Returns true when address begins with "http://" or "https://" in any letter
// case and names something after it, and holds no blank or control character.
bool IsWebAddress(std::string_view address);

}  // namespace qvod
