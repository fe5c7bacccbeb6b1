// One page of a qvodgrab-cli run, on a worker of the pool: its channel, or
// channels 1, 2 and 3 in turn for auto, with controls, a matcher and fetches
// of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/page_pool.h"
#include "platform/shared_text.h"

namespace qvod {

// One page of the run: where it comes from and how the output names it.
struct PageEntry {
  std::string label;    // the address as given (UTF-8), or the saved page's file
  std::string address;  // the address box's text (GBK)
  bool saved = false;   // the bytes are the saved page's, not fetched
};

// What the workers share with the run: the pages and the saved page's bytes.
// Held by every job, so a worker still in a page after a stop never reads
// released memory.
struct RunInput {
  Options options;
  std::vector<PageEntry> pages;
  std::optional<platform::SharedText> saved_page;  // --page, cut before its first NUL
  bool saved_page_too_large = false;
};

// The result box of one run, in the blocks the headless controls kept it in.
using ResultBlocks = std::vector<std::string>;

// What one page gave: its result box when it gave links, else why not.
struct PageResult {
  ResultBlocks box;
  int channel = 0;  // the channel whose links box holds; 0 when none
  std::string reason;
  const char* word = "no-links";
};

// Runs the page's channel, or channels 1, 2 and 3 in turn for auto. Gives
// nothing when stopped before it was complete.
std::optional<PageResult> RunPage(const RunInput& input, const PageEntry& entry, HostGate& gate);

}  // namespace qvod
