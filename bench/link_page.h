// The page that the window benchmarks have channel 1 list: count links with
// GBK file names, one per line among markup, and the result box that channel
// 1 must give for it.
#pragma once

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace qvod::bench {

struct LinkPage {
  std::string text;
  std::string lines;
};

inline LinkPage MakeLinkPage(int count) {
  const std::string before_number = testing::Gbk("第");
  const std::string after_number = testing::Gbk("集");
  const std::string film = testing::Gbk("电影");
  LinkPage page;
  page.text = "<html><body><ul>\r\n";
  for (int i = 1; i <= count; ++i) {
    char hash[32];
    std::snprintf(hash, sizeof hash, "%08X%08X", static_cast<unsigned>(i) * 2654435761u,
                  static_cast<unsigned>(i));
    const std::string number = std::to_string(i);
    const std::string link = "qvod://" + std::to_string(1000000 + i * 37) + "|" + hash + "|movie-" +
                             number + "-" + film + ".rmvb|";
    page.text +=
        "<li><a href=\"" + link + "\">" + before_number + number + after_number + "</a></li>\r\n";
    page.lines += link + "\r\n";
  }
  page.text += "</ul></body></html>\r\n";
  return page;
}

}  // namespace qvod::bench
