/*
 * Wraps one regular-expression run behind an automation object created by ProgId. Search builds a
 * fresh engine, sets its flags and pattern, executes it over the text, and keeps the engine, the
 * match collection and the searched text together. Later reads go through the collection's "Item",
 * "SubMatches" and "Count" members. Group texts are the exception: they are read straight from the
 * engine's own match set when MatchSetOf recognises the collection. ReadMatch caches the last
 * match object and its group collection in a mutable member so the const readers can reuse them;
 * every search and the destructor reset that cache before releasing Matches.
 */
#include "extract/pattern_matcher.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "extract/match_set.h"
#include "extract/regexp_objects.h"
#include "platform/gbk_text.h"

namespace qvod {
namespace {

// This is the ProgId that RegisterRegExpComponent registers for RegExpEngine.
constexpr char kEngineProgId[] = "VBScript.RegExp";

// Converts an automation number to int32. NaN, the only value unequal to itself, gives 0; other
// values are cut toward zero and clamped, so 3.9 gives 3 and -1e12 gives the int32 minimum.
std::int32_t Truncate(double d) {
  if (!(d == d)) {
    return 0;
  }
  d = std::trunc(d);
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(d);
}

}  // namespace

PatternMatcher::~PatternMatcher() {
  // The cached match objects belong to Matches, so they go first. own_matches_ is nulled before
  // Matches is cleared because it points into the set that collection holds.
  last_match_ = LastMatch();
  Engine.Clear();
  own_matches_ = nullptr;
  Matches.Clear();
  SearchedText = {};
}

bool PatternMatcher::Search(const std::string& pattern, const std::string& text,
                            bool case_sensitive, bool multiline, bool global) {
  return Search(pattern, platform::SharedText(text), case_sensitive, multiline, global);
}

bool PatternMatcher::Search(const std::string& pattern, const platform::SharedText& text,
                            bool case_sensitive, bool multiline, bool global) {
  Engine.Clear();
  // The previous results are dropped before the run rather than after it, so
  // that two pages and their converted forms never sit in memory at once;
  // nothing reads them in between.
  last_match_ = LastMatch();
  own_matches_ = nullptr;
  Matches.Clear();
  SearchedText = {};

  // Each search makes a new engine, so flags left by an earlier search never carry over. Every Put
  // drops the engine's compiled program, which Execute then builds from the final settings.
  Engine.Create(kEngineProgId);
  Engine.Put("IgnoreCase", !case_sensitive);
  Engine.Put("Multiline", multiline);
  Engine.Put("Global", global);
  Engine.Put("Pattern", pattern);
  // Passing the shared text lets our engine search the page in place instead of copying it.
  Matches = Engine.CallObject("Execute", {text});
  // This is null when another engine made the collection; every group read then goes through the
  // automation members.
  own_matches_ = extract::MatchSetOf(Matches.Get().get());
  SearchedText = text;
  return !Matches.IsEmpty();
}

std::string PatternMatcher::PatternText() const {
  if (Engine.IsEmpty()) {
    return {};
  }
  return Engine.GetText("Pattern");
}

std::string PatternMatcher::ReplaceAll(const std::string& replacement) const {
  // Runs over the text of the last search with the engine's current flags, Global included.
  return Engine.CallText("Replace", {SearchedText, replacement});
}

std::int32_t PatternMatcher::MatchCount() const { return Truncate(Matches.GetNumber("Count")); }

std::string PatternMatcher::MatchText(std::int32_t i, std::int32_t* position) const {
  // The reference stays valid only until the next ReadMatch with another number.
  const automation::ObjectSlot& match = ReadMatch(i).match;
  std::string value = match.GetText("Value");
  if (position != nullptr) {
    *position = FindPosition(match.GetNumber("FirstIndex"), value);
  }
  return value;
}

std::string PatternMatcher::SubMatchText(std::int32_t i, std::int32_t j,
                                         std::int32_t* position) const {
  // A channel reads every group of every match, without a position. The
  // collection of our own engine is read directly: the same texts as its
  // "Item" and "SubMatches" give, without a match object and a group
  // collection made and released for each match.
  if (own_matches_ != nullptr && position == nullptr) {
    const extract::Span* group = OwnGroup(i, j);
    return group != nullptr ? own_matches_->Gbk(group->begin, group->end) : std::string();
  }
  LastMatch& last = ReadMatch(i);
  // The group collection is fetched once per cached match, so reading groups 1, 2 and 3 of match 5
  // asks for "SubMatches" once.
  if (!last.has_groups) {
    last.groups = last.match.GetObjectSlot("SubMatches");
    last.has_groups = true;
  }
  const automation::ObjectSlot& match = last.match;
  // The automation collection is zero-based, hence j - 1.
  std::string value = last.groups.GetText("Item", {j - 1});
  if (position != nullptr) {
    *position = FindPosition(match.GetNumber("FirstIndex"), value);
  }
  return value;
}

std::string_view PatternMatcher::SubMatchPiece(std::int32_t i, std::int32_t j,
                                               std::string& scratch) const {
  // Another engine's group text is copied into scratch and viewed there.
  if (own_matches_ == nullptr) {
    scratch = SubMatchText(i, j);
    return scratch;
  }
  if (const extract::Span* group = OwnGroup(i, j)) {
    return own_matches_->GbkPiece(group->begin, group->end, scratch);
  }
  return {};
}

const extract::Span* PatternMatcher::OwnGroup(std::int32_t i, std::int32_t j) const {
  // This also rejects match or group 0. Callers check own_matches_ for null first, since it is
  // dereferenced here.
  if (i < 1 || static_cast<std::size_t>(i) > own_matches_->size() || j < 1 ||
      static_cast<std::size_t>(j) > own_matches_->groups()) {
    return nullptr;
  }
  return &own_matches_->Groups(static_cast<std::size_t>(i) - 1)[j - 1];
}

PatternMatcher::LastMatch& PatternMatcher::ReadMatch(std::int32_t i) const {
  // Number 0 marks an empty cache, so a read of match 0 is never served from it and is fetched as
  // Item -1 each time.
  if (last_match_.number != i || i == 0) {
    last_match_ = LastMatch();
    last_match_.match = Matches.GetObjectSlot("Item", {i - 1});
    last_match_.number = i;
  }
  return last_match_;
}

std::int32_t PatternMatcher::SubMatchCount() const {
  // This always asks for the first match, Item 0.
  const automation::ObjectSlot match = Matches.GetObjectSlot("Item", {std::int32_t{0}});
  return Truncate(match.GetObjectSlot("SubMatches").GetNumber("Count"));
}

// The engine's offset counts characters but is taken as a 1-based byte
// position, so the search starts at or before the match.
std::int32_t PatternMatcher::FindPosition(double first_index, const std::string& found) const {
  constexpr std::int32_t kNotFound = -2;
  const std::int32_t start = Truncate(first_index);
  // A first_index of 5 gives from 4; 0 or 1 gives 0, so the search begins at the start of the
  // page.
  const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  const std::string_view searched = SearchedText.view();
  const std::size_t n = searched.size();
  // An offset at or past the page end gives -2 before the empty-text case is checked, so an empty
  // match there is reported as not found.
  if (from >= n) {
    return kNotFound;
  }
  if (found.empty()) {
    return 0;
  }
  const std::size_t p =
      platform::FindAtCharStart(searched, found, Engine.GetBool("IgnoreCase"), from);
  // A position beyond the int32 range cannot be returned and counts as not found.
  if (p != std::string::npos &&
      p <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::int32_t>(p);
  }
  return kNotFound;
}

}  // namespace qvod
