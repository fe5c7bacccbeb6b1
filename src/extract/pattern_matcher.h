// PatternMatcher: one regular-expression search over a text with a fresh
// "VBScript.RegExp" engine, and the reads of its matches and groups by
// 1-based numbers. Texts are GBK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation/automation.h"
#include "platform/shared_text.h"

namespace qvod {
namespace extract {
class MatchSet;  // extract/match_set.h
struct Span;
}  // namespace extract

class PatternMatcher {
 public:
  PatternMatcher() = default;
  // Copy: shares the engine, the match collection and the searched text, which
  // never changes once searched.
  PatternMatcher(const PatternMatcher&) = default;
  PatternMatcher& operator=(const PatternMatcher&) = default;
  // Destroy: releases the engine, then the match collection, then the text.
  ~PatternMatcher();

  // Runs pattern over text with a new engine. Returns true when the run gave a
  // match collection (also one with no matches); false for a pattern the engine
  // cannot compile or when no engine can be made.
  bool Search(const std::string& pattern, const std::string& text, bool case_sensitive = false,
              bool multiline = true, bool global = true);
  // Search over a shared text, which the matcher and the engine keep without a copy.
  bool Search(const std::string& pattern, const platform::SharedText& text,
              bool case_sensitive = false, bool multiline = true, bool global = true);

  // Returns the engine's current pattern; empty without an engine.
  std::string PatternText() const;

  // Returns the searched text as the engine's "Replace" gives it back with replacement.
  std::string ReplaceAll(const std::string& replacement) const;

  // Returns the number of matches of the last search; 0 without a match collection.
  std::int32_t MatchCount() const;

  // Returns the text of match i (1-based), or an empty text. When position is
  // given it receives the zero-based byte offset of the text in the searched
  // text, found from the match's "FirstIndex" on; -2 when not found.
  std::string MatchText(std::int32_t i, std::int32_t* position = nullptr) const;

  // Returns the text of group j of match i (both 1-based), or an empty text. The
  // position is found from the whole match's "FirstIndex", as for MatchText.
  std::string SubMatchText(std::int32_t i, std::int32_t j, std::int32_t* position = nullptr) const;

  // The text of group j of match i, as SubMatchText gives it, as a view: of
  // the searched page itself when our own engine searched a GBK page (no copy
  // is made), else of scratch, which then holds the text. Valid until the
  // next search or the next use of scratch. A channel makes its link lines
  // from these pieces.
  std::string_view SubMatchPiece(std::int32_t i, std::int32_t j, std::string& scratch) const;

  // Returns the number of groups in the first match; 0 without a match.
  std::int32_t SubMatchCount() const;

 private:
  std::int32_t FindPosition(double first_index, const std::string& found) const;

  // The match read last and its group collection. A channel reads three groups
  // of one match in a row; the second and third reads use the objects of the
  // first. Cleared by every search, so it always belongs to Matches.
  struct LastMatch {
    std::int32_t number = 0;  // 0: none
    automation::ObjectSlot match;
    automation::ObjectSlot groups;
    bool has_groups = false;
  };
  LastMatch& ReadMatch(std::int32_t i) const;

  // Returns the bounds of group j of match i in the match set of our own
  // engine, or null when i or j is out of range.
  const extract::Span* OwnGroup(std::int32_t i, std::int32_t j) const;

  automation::ObjectSlot Engine;
  automation::ObjectSlot Matches;
  platform::SharedText SearchedText;
  mutable LastMatch last_match_;
  // The match set behind Matches when our own engine made the collection, read
  // directly for the groups (SubMatchText); null otherwise. It lives as long
  // as the collection that Matches holds.
  const extract::MatchSet* own_matches_ = nullptr;
};

}  // namespace qvod
