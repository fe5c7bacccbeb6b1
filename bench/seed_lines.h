// The result box that the seed-file benchmarks hand to 一键转种: count link
// lines with GBK file names, one seed file each.
#pragma once

#include <string>

#include "support/test_support.h"

namespace qvod::bench {

inline std::string SeedLines(int count) {
  const std::string film = testing::Gbk("电影");
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    lines += "qvod://" + std::to_string(1000000 + i * 37) + "|" + std::to_string(i * 7919) + "|" +
             film + std::to_string(i) + ".rmvb|\r\n";
  }
  return lines;
}

}  // namespace qvod::bench
