// qvodgrab-cli's command line: its options, and the reading of them.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/xml_http.h"

namespace qvod {

enum class Format { kText, kRaw, kJsonl };

inline constexpr int kMaxJobs = 32;

struct Options {
  std::optional<int> channel;  // empty: auto
  Format format = Format::kText;
  std::string save_file;
  std::string seeds_dir;
  ProxyChoice proxy;  // the system's unless --proxy or --no-proxy says otherwise
  std::vector<std::string> urls;
  std::vector<std::string> input_files;  // -i; "-" is standard input
  int jobs = 4;
  int per_host = 2;
  std::chrono::milliseconds wait{0};
  bool unique = false;
  bool quiet = false;
  std::optional<std::string> page_file;  // --page; "-" is standard input
  std::string base;                      // --base
};

// Reads args into options. Returns 0 on success, 2 with a message on err for
// a usage error, or -1 for --help/--version (already answered on out).
int ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& out,
                 std::ostream& err);

}  // namespace qvod
