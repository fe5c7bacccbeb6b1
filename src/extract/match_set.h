// What one "Execute" of the regular-expression component found, and the
// compiled engine configuration it ran. Private to src/extract.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "extract/literal_chain.h"
#include "extract/utf8_text.h"
#include "platform/shared_text.h"

namespace qvod::extract {

// Offsets into the converted text are 32-bit; a text of 4 GiB or more is
// refused ("Execute" fails) rather than miscounted.
using Offset = std::uint32_t;
constexpr Offset kNoGroup = std::numeric_limits<Offset>::max();
constexpr std::size_t kMaxText = kNoGroup - 1;

// A byte range of the converted text; begin == kNoGroup for a group that took no part.
struct Span {
  Offset begin = kNoGroup;
  Offset end = kNoGroup;
};

// A compiled engine configuration.
struct Compiled {
  std::unique_ptr<RE2> re;
  int groups = 0;
  LiteralChain chain;  // usable only when it has one literal more than RE2 counts groups
};

// Returns the configuration for pattern_gbk, or null when RE2 refuses the pattern.
std::shared_ptr<const Compiled> Compile(const std::string& pattern_gbk, bool ignore_case,
                                        bool multiline);

// Calls f(begin, end) for each match of re in text, in order, as the engine's
// global search finds them: after an empty match the search moves on by one
// character. sub receives the nsub first submatches of each match.
template <typename F>
void ForEachMatch(const RE2& re, std::string_view text, bool global, int nsub,
                  re2::StringPiece* sub, F f) {
  const re2::StringPiece all(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    if (!re.Match(all, pos, text.size(), RE2::UNANCHORED, sub, nsub)) {
      return;
    }
    const std::size_t begin = static_cast<std::size_t>(sub[0].data() - text.data());
    const std::size_t end = begin + sub[0].size();
    f(begin, end);
    if (!global) {
      return;
    }
    if (end == begin) {
      if (end >= text.size()) {
        return;
      }
      pos = end + Utf8SeqLength(static_cast<unsigned char>(text[end]));
    } else {
      pos = end;
    }
  }
}

struct MatchRecord {
  Offset begin;
  Offset end;
  Offset first_index;  // UTF-16 units before the match (FirstIndex() for every kind of set)
};

// The converted text, the bounds of every match, and the bounds of the groups:
// found with the matches for a literal chain, else extracted by RE2 when first
// asked for. A chain of ASCII literals is found in the GBK text itself; the set
// then keeps GBK bytes: the matched bytes, or the whole searched text when it
// is shared. A set is not changed after its search, and may then be read from
// several threads.
class MatchSet {
 public:
  // The lists of matches and groups start with the memory of a set let go
  // of before (see the destructor), so that a search that follows another
  // one writes over memory already in use rather than fresh pages.
  MatchSet(std::string text, std::shared_ptr<const Compiled> compiled);
  MatchSet(const MatchSet&) = delete;
  MatchSet& operator=(const MatchSet&) = delete;
  // Keeps the memory of the lists for the next set.
  ~MatchSet();

  // Returns true when the matches of compiled are found by FindInGbk.
  static bool FindsInGbk(const Compiled& compiled) {
    const LiteralChain& chain = compiled.chain;
    return chain.usable && chain.ascii && !chain.literals[0].empty();
  }

  // Finds the matches in the converted text the set was made with.
  void Find(bool global);

  // Finds the matches of a chain of ASCII literals (FindsInGbk) in gbk, as
  // Find finds them in its UTF-8 form, and keeps the matched bytes only.
  void FindInGbk(std::string_view gbk, bool global);

  // FindInGbk over a shared text, which the set keeps instead of a copy of the
  // matched bytes. The UTF-16 units before each match are counted only when
  // FirstIndex is first asked for: a channel never asks, and is spared a
  // decoding pass over the whole page.
  void FindInSharedGbk(platform::SharedText gbk, bool global);

  std::size_t size() const { return matches_.size(); }
  const MatchRecord& at(std::size_t k) const { return matches_[k]; }
  // Returns the UTF-16 units of the searched text before match k.
  std::size_t FirstIndex(std::size_t k) const;
  std::size_t groups() const { return static_cast<std::size_t>(compiled_->groups); }

  // Returns the GBK text of the range.
  std::string Gbk(Offset begin, Offset end) const;
  // Returns the GBK text of the range as a view: of the searched text itself
  // when that is GBK, else of scratch, which then holds the converted text.
  std::string_view GbkPiece(Offset begin, Offset end, std::string& scratch) const;

  // Returns the UTF-16 length of the range.
  std::size_t Units(Offset begin, Offset end) const;

  // Returns the groups() group bounds of match k; they stay valid as long as the set.
  const Span* Groups(std::size_t k) const;

 private:
  struct Region {
    Offset begin;
    Offset end;
  };

  void Add(std::size_t begin, std::size_t end);
  void AddChainMatch(std::size_t begin, std::size_t end, std::size_t units_before,
                     std::span<const ChainGroup> groups);
  void Compact();
  void ExtractGroups(const MatchRecord& m, Span* spans) const;

  // The bytes that the offsets point into: text_, or the shared searched text.
  std::string_view Text() const { return shared_ ? source_.view() : std::string_view(text_); }

  std::string text_;
  bool gbk_ = false;     // the set holds GBK bytes (FindInGbk) rather than UTF-8
  bool shared_ = false;  // FindInSharedGbk: the offsets point into source_
  platform::SharedText source_;
  mutable std::vector<Offset> shared_first_index_;  // counted when first asked for (FirstIndex)
  const std::shared_ptr<const Compiled> compiled_;
  std::vector<MatchRecord> matches_;
  std::vector<Region> regions_;  // what Compact() kept, in text_'s offsets; empty when it kept all
  std::size_t counted_to_ = 0;   // FirstIndex is counted incrementally, match after match
  std::size_t units_ = 0;
  bool all_groups_ready_ = false;
  mutable std::mutex mutex_;  // guards the groups extracted on demand, which copies may share
  mutable std::vector<Span> group_spans_;
  mutable std::vector<std::uint8_t> group_ready_;
};

}  // namespace qvod::extract
