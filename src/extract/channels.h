// The three extraction channels: each turns the page address in the address
// box into link lines in the result box, on a worker thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/controls.h"
#include "platform/shared_text.h"

namespace qvod {

// The text that replaces the result box when a run finds no link.
inline constexpr char kNoMatchText[] = "\xC7\xEB\xB3\xA2\xCA\xD4\xC6\xE4\xCB\xFB\xCD\xA8\xB5\xC0";

// Click handlers of 查询1, 查询2 and 查询3 (window's thread). Each returns at
// once; an empty address box does nothing.
void OnChannel1Clicked();
void OnChannel2Clicked();
void OnChannel3Clicked();

// Worker bodies. Each waits for its turn in the run queue, runs the channel and
// leaves. A run of channel 1 or 2 whose click came while another run was active
// or queued empties the result box again when its turn comes, so that it leaves
// its own lines only.
void ExtractChannel1();
void ExtractChannel2();
void ExtractChannel3();

class PatternMatcher;  // extract/pattern_matcher.h
namespace platform {
class Writer;  // platform/writer.h
}  // namespace platform
struct SharedState;  // core/shared_state.h

// What one run of a channel works with. A click's run works with the
// program's own: the installed controls, the shared state's matcher and page,
// FetchPage and the window's output lock. A run of its own (the CLI runs many
// pages at once) brings its own of each, and no lock.
struct ChannelScope {
  // The address box is read, the result box written.
  Controls& controls;
  PatternMatcher& matcher;
  // Holds the page while the run works on it.
  platform::SharedText& page;
  // Fetches a page (the page itself, then channel 3's script) as FetchPage does.
  std::function<platform::SharedText(const std::string& url)> fetch_page;
  // The state whose output lock each appended line is made under; null for none.
  SharedState* output_lock_of = nullptr;
};

// Runs channel 1, 2 or 3 in scope on the calling thread, outside the run queue.
void RunChannelIn(int channel, const ChannelScope& scope);

// Writes the link line of match i (1-based) of a search with channel 1's or
// channel 2's pattern: "qvod://", the three groups each followed by "|", and
// the line break. scratch holds a group's text when it is not the page's own
// bytes (PatternMatcher::SubMatchPiece).
void WriteFieldsLine(const PatternMatcher& matcher, std::int32_t i, platform::Writer& line,
                     std::string& scratch);

// The address of the play-data script that channel 3 fetches for the page at
// page_address, whose script is named script_name.
std::string Channel3ScriptAddress(std::string_view page_address, std::string_view script_name);

// Runs channel 1, 2 or 3 on the calling thread (it takes its own place in the run
// queue). For the CLI and the tests.
void RunChannel(int channel);

}  // namespace qvod
