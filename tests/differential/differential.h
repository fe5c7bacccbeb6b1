// What the differential tests share: the tally of cases run, agreements and
// named differences, and the summary line each test prints.
//
// A differential test runs the same case through our component and through
// the system's (reached through the COM backend, under Wine) and compares. A
// case where they differ must be explained by exactly one entry of the test's
// table of known differences: the entry names a rule of ours that the system's
// component does not follow, and is accepted only when the case, with that one
// cause taken away, agrees again (or when our side shows exactly our rule).
// Every other disagreement fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace qvod::differential {

class Tally {
 public:
  explicit Tally(std::string what) : what_(std::move(what)) {}

  void Agreement() {
    ++cases_;
    ++agreements_;
  }
  void Named(const std::string& difference) {
    ++cases_;
    ++named_[difference];
  }
  void Unexplained() { ++cases_; }

  int cases() const { return cases_; }
  int agreements() const { return agreements_; }
  int named() const {
    int n = 0;
    for (const auto& [name, count] : named_) {
      n += count;
    }
    return n;
  }

  // Prints "differential WHAT: N cases, A agree, D named differences (name: n, ...)".
  void Print() const {
    std::string detail;
    for (const auto& [name, count] : named_) {
      detail += (detail.empty() ? " (" : ", ") + name + ": " + std::to_string(count);
    }
    if (!detail.empty()) {
      detail += ")";
    }
    std::printf("differential %s: %d cases, %d agree, %d named differences%s\n", what_.c_str(),
                cases_, agreements_, named(), detail.c_str());
    std::fflush(stdout);
  }

 private:
  std::string what_;
  int cases_ = 0;
  int agreements_ = 0;
  std::map<std::string, int> named_;
};

// Returns text with every byte c replaced by the text with.
inline std::string ReplaceByte(std::string text, char c, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (const char b : text) {
    if (b == c) {
      out += with;
    } else {
      out += b;
    }
  }
  return out;
}

// Returns a printable form of GBK or binary bytes for failure messages.
inline std::string Shown(std::string_view bytes, std::size_t limit = 160) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && out.size() < limit; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", b);
      out += hex;
    }
  }
  if (out.size() >= limit) {
    out += "...";
  }
  return out;
}

}  // namespace qvod::differential
