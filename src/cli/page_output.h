// What a qvodgrab-cli run writes: the pages' lines on standard output, in
// their turn, and the progress line and the summary on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cli/cli_options.h"
#include "cli/page_run.h"

namespace qvod {

// Writes the pages' results to the output in their turn, and keeps what
// --save and --seeds write at the end: exactly what was written.
class PageWriter {
 public:
  PageWriter(const Options& options, std::ostream& out) : options_(options), out_(out) {}

  // Writes a page that gave links; returns the number of links written.
  std::size_t WriteLinks(const PageEntry& entry, PageResult& result);

  // Writes what a page that gave no link writes to the output: nothing but
  // its JSON object with --format jsonl.
  void WriteFailure(const PageEntry& entry, const PageResult& result);

  // Every line written so far, as the result box would hold it.
  const std::string& Kept() const { return kept_; }

 private:
  void Write(std::string_view gbk);
  void Keep(std::string_view gbk);
  // Returns true the first time a link's size, hash and name are seen; a line
  // of no link form is its own key.
  bool FirstTime(std::string_view line);

  const Options& options_;
  std::ostream& out_;
  std::unordered_set<std::string> seen_;
  std::string kept_;
};

// The line on a terminal's standard error that shows how far the run is, and
// the figures of the summary at the end.
class Progress {
 public:
  Progress(std::ostream& err, bool shown, std::size_t total)
      : err_(err), shown_(shown), total_(total), started_(std::chrono::steady_clock::now()) {}

  void PageDone(std::size_t links, const PageResult& result);

  // Shows the line again with complete pages, taken or not; at most ten
  // times a second, however fast pages come.
  void Show(std::size_t complete);

  // Takes the line away before other text goes to standard error.
  void Clear();

  // "N pages, N links, N without links (word N, ...), S s" and how a stop ended it.
  std::string Summary(bool stopped) const;

 private:
  double Seconds() const;
  std::size_t Failures() const;

  std::ostream& err_;
  const bool shown_;
  const std::size_t total_;
  const std::chrono::steady_clock::time_point started_;
  std::size_t done_ = 0;
  std::size_t links_ = 0;
  std::map<std::string, std::size_t> failures_by_word_;
  std::size_t shown_length_ = 0;
  std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace qvod
