#include "extract/match_set.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/workers.h"
#include "extract/pattern_translation.h"
#include "platform/bytes.h"
#include "platform/codepage.h"

namespace qvod::extract {

std::shared_ptr<const Compiled> Compile(const std::string& pattern_gbk, bool ignore_case,
                                        bool multiline) {
  const std::string pattern = platform::GbkToUtf8(pattern_gbk);
  auto compiled = std::make_shared<Compiled>();
  compiled->re = CompilePattern(pattern, ignore_case, multiline);
  if (!compiled->re) {
    return nullptr;
  }
  compiled->groups = compiled->re->NumberOfCapturingGroups();
  compiled->chain = PlanLiteralChain(pattern, ignore_case);
  if (compiled->chain.usable &&
      static_cast<int>(compiled->chain.literals.size()) - 1 != compiled->groups) {
    compiled->chain.usable = false;
  }
  return compiled;
}

namespace {

// The memory of match lists that a set has let go of, for the next ones: a
// search of a page of 100,000 links grows lists of a few megabytes, and on
// Windows every block above about half a megabyte goes back to the system
// when freed, so that each search met fresh pages, a fault for each. The two
// largest lists of each kind are kept (a split search fills two at once), and
// none above kKeepBytes, so that one huge search does not hold its memory.
template <typename T>
class SpareLists {
 public:
  std::vector<T> Take() {
    std::lock_guard lock(mutex_);
    std::vector<T> list = std::move(lists_[0]);
    lists_[0] = std::move(lists_[1]);
    lists_[1] = std::vector<T>();
    list.clear();
    return list;
  }

  void Keep(std::vector<T>&& list) {
    if (list.capacity() == 0 || list.capacity() > kKeepBytes / sizeof(T)) {
      return;
    }
    std::lock_guard lock(mutex_);
    // The lists stay in order of capacity, the larger first.
    if (list.capacity() > lists_[0].capacity()) {
      lists_[1] = std::move(lists_[0]);
      lists_[0] = std::move(list);
    } else if (list.capacity() > lists_[1].capacity()) {
      lists_[1] = std::move(list);
    }
  }

 private:
  static constexpr std::size_t kKeepBytes = std::size_t{32} << 20;
  std::mutex mutex_;
  std::vector<T> lists_[2];
};

// Never destroyed: a set may be let go of while the process exits.
SpareLists<MatchRecord>& SpareMatches() {
  static auto* lists = new SpareLists<MatchRecord>;
  return *lists;
}

SpareLists<Span>& SpareSpans() {
  static auto* lists = new SpareLists<Span>;
  return *lists;
}

}  // namespace

MatchSet::MatchSet(std::string text, std::shared_ptr<const Compiled> compiled)
    : text_(std::move(text)),
      compiled_(std::move(compiled)),
      matches_(SpareMatches().Take()),
      group_spans_(SpareSpans().Take()) {}

MatchSet::~MatchSet() {
  SpareMatches().Keep(std::move(matches_));
  SpareSpans().Keep(std::move(group_spans_));
}

void MatchSet::Find(bool global) {
  const LiteralChain& chain = compiled_->chain;
  if (chain.usable && !chain.literals[0].empty()) {
    Utf8Starts starts(text_);
    ScanChain(text_, chain, global, starts,
              [this](std::size_t begin, std::size_t end, std::size_t units_before,
                     std::span<const ChainGroup> groups) {
                AddChainMatch(begin, end, units_before, groups);
              });
    all_groups_ready_ = true;
  } else {
    re2::StringPiece whole;
    ForEachMatch(*compiled_->re, text_, global, 1, &whole,
                 [&](std::size_t begin, std::size_t end) { Add(begin, end); });
  }
  Compact();
}

void MatchSet::FindInGbk(std::string_view gbk, bool global) {
  gbk_ = true;
  GbkStarts starts(gbk);
  ScanChain(gbk, compiled_->chain, global, starts,
            [this](std::size_t begin, std::size_t end, std::size_t units_before,
                   std::span<const ChainGroup> groups) {
              AddChainMatch(begin, end, units_before, groups);
            });
  all_groups_ready_ = true;

  // Only the matched bytes are kept; matches never overlap.
  const std::size_t g = groups();
  std::size_t total = 0;
  for (const MatchRecord& m : matches_) {
    total += m.end - m.begin;
  }
  text_.reserve(total);
  for (std::size_t k = 0; k < matches_.size(); ++k) {
    MatchRecord& m = matches_[k];
    const auto begin = static_cast<Offset>(text_.size());
    text_.append(gbk.substr(m.begin, m.end - m.begin));
    const auto shift = [&](Offset& offset) { offset = offset - m.begin + begin; };
    for (std::size_t j = 0; j < g; ++j) {
      shift(group_spans_[k * g + j].begin);
      shift(group_spans_[k * g + j].end);
    }
    m.end = m.end - m.begin + begin;
    m.begin = begin;
  }
}

namespace {

// A text this large is searched in two parts at once.
constexpr std::size_t kSplitBytes = std::size_t{4} << 20;

// The matches of a chain in one part of a text, offsets counted in the whole text.
struct PartMatches {
  std::vector<MatchRecord> matches;
  std::vector<Span> groups;
};

// Finds the matches of chain in part, which begins at offset in the whole
// text and at a character start, as FindInSharedGbk finds them.
void ScanPart(std::string_view part, std::size_t offset, const LiteralChain& chain, bool global,
              PartMatches& out) {
  GbkStartsNearby starts(part);
  ScanChain(
      part, chain, global, starts,
      [&](std::size_t begin, std::size_t end, std::size_t, std::span<const ChainGroup> groups) {
        out.matches.push_back(
            {static_cast<Offset>(offset + begin), static_cast<Offset>(offset + end), 0});
        for (const ChainGroup& group : groups) {
          out.groups.push_back(
              {static_cast<Offset>(offset + group.begin), static_cast<Offset>(offset + group.end)});
        }
      });
}

// The second part's search on a thread of its own, and the hand-over of its
// matches. Shared by the two threads, so that neither outlives it.
struct PartJob {
  std::string_view part;
  std::size_t offset = 0;
  const LiteralChain* chain = nullptr;
  PartMatches found;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;

  void Run() {
    ScanPart(part, offset, *chain, true, found);
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  }
};

}  // namespace

void MatchSet::FindInSharedGbk(platform::SharedText gbk, bool global) {
  gbk_ = true;
  shared_ = true;
  source_ = std::move(gbk);
  const std::string_view text = source_.view();
  const LiteralChain& chain = compiled_->chain;
  // A large text is split after the first line feed past its middle, and the
  // part after it is searched on a second thread while this one searches the
  // part before. No match spans a line feed ("." stops at one, and no literal
  // of a chain holds one), and the byte after a line feed starts a character,
  // so each part gives exactly the matches that the whole text has there.
  std::size_t split = 0;
  if (global && text.size() >= kSplitBytes) {
    const std::size_t middle = text.size() / 2;
    if (const std::size_t feed = platform::FindByte(text, '\n', middle);
        feed != std::string_view::npos) {
      split = feed + 1;
    }
  }
  std::shared_ptr<PartJob> job;
  if (split > 0 && split < text.size()) {
    job = std::make_shared<PartJob>();
    job->part = text.substr(split);
    job->offset = split;
    job->chain = &chain;
    job->found.matches = SpareMatches().Take();
    job->found.groups = SpareSpans().Take();
    if (!StartPooledWorkerOn([job] { job->Run(); })) {
      job.reset();
    }
  }
  PartMatches first{std::move(matches_), std::move(group_spans_)};
  ScanPart(job ? text.substr(0, split) : text, 0, chain, global, first);
  matches_ = std::move(first.matches);
  group_spans_ = std::move(first.groups);
  if (job) {
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done; });
    matches_.insert(matches_.end(), job->found.matches.begin(), job->found.matches.end());
    group_spans_.insert(group_spans_.end(), job->found.groups.begin(), job->found.groups.end());
    SpareMatches().Keep(std::move(job->found.matches));
    SpareSpans().Keep(std::move(job->found.groups));
  }
  all_groups_ready_ = true;
}

std::size_t MatchSet::FirstIndex(std::size_t k) const {
  if (!shared_) {
    return matches_[k].first_index;
  }
  std::lock_guard lock(mutex_);
  if (shared_first_index_.empty()) {
    // One decoding pass up to the last match; every match begins a character.
    shared_first_index_.reserve(matches_.size());
    const std::string_view text = source_.view();
    std::size_t units = 0;
    std::size_t counted_to = 0;
    for (const MatchRecord& m : matches_) {
      std::size_t end = m.begin;
      units += platform::Utf16LengthUpTo(text, counted_to, m.begin, end);
      counted_to = m.begin;
      shared_first_index_.push_back(static_cast<Offset>(units));
    }
  }
  return shared_first_index_[k];
}

std::string MatchSet::Gbk(Offset begin, Offset end) const {
  if (begin == kNoGroup) {
    return {};
  }
  const std::string_view range = Text().substr(begin, end - begin);
  return gbk_ ? std::string(range) : platform::Utf8ToGbk(range);
}

std::string_view MatchSet::GbkPiece(Offset begin, Offset end, std::string& scratch) const {
  if (begin == kNoGroup) {
    return {};
  }
  const std::string_view range = Text().substr(begin, end - begin);
  if (gbk_) {
    return range;
  }
  scratch = platform::Utf8ToGbk(range);
  return scratch;
}

std::size_t MatchSet::Units(Offset begin, Offset end) const {
  const std::string_view range = Text().substr(begin, end - begin);
  return gbk_ ? platform::Utf16Length(range) : Utf16Units(range);
}

const Span* MatchSet::Groups(std::size_t k) const {
  const std::size_t n = groups();
  if (all_groups_ready_) {
    return group_spans_.data() + k * n;
  }
  std::lock_guard lock(mutex_);
  if (group_spans_.empty()) {
    group_spans_.resize(matches_.size() * n);
    group_ready_.assign(matches_.size(), 0);
  }
  Span* spans = group_spans_.data() + k * n;
  if (!group_ready_[k]) {
    ExtractGroups(matches_[k], spans);
    group_ready_[k] = 1;
  }
  return spans;
}

void MatchSet::Add(std::size_t begin, std::size_t end) {
  units_ += Utf16Units(std::string_view(text_).substr(counted_to_, begin - counted_to_));
  counted_to_ = begin;
  matches_.push_back(
      {static_cast<Offset>(begin), static_cast<Offset>(end), static_cast<Offset>(units_)});
}

void MatchSet::AddChainMatch(std::size_t begin, std::size_t end, std::size_t units_before,
                             std::span<const ChainGroup> groups) {
  matches_.push_back(
      {static_cast<Offset>(begin), static_cast<Offset>(end), static_cast<Offset>(units_before)});
  for (const ChainGroup& group : groups) {
    group_spans_.push_back({static_cast<Offset>(group.begin), static_cast<Offset>(group.end)});
  }
}

// Keeps of the converted text only what the matches need: each match with
// one character on either side, the context that "^", "$" and "\b" look at
// when groups are extracted later. A search whose results are held on to
// then costs little more memory than its matches.
void MatchSet::Compact() {
  if (matches_.empty()) {
    std::string().swap(text_);
    return;
  }
  const std::string_view text(text_);
  std::vector<Region> kept;  // in the text's offsets, merged where they touch
  std::size_t total = 0;
  for (const MatchRecord& m : matches_) {
    std::size_t begin = m.begin;
    if (begin > 0) {
      --begin;
      while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
        --begin;
      }
    }
    std::size_t end = m.end;
    if (end < text.size()) {
      end += Utf8SeqLength(static_cast<unsigned char>(text[end]));
    }
    if (!kept.empty() && begin <= kept.back().end) {
      total += end > kept.back().end ? end - kept.back().end : 0;
      kept.back().end = std::max<Offset>(kept.back().end, static_cast<Offset>(end));
    } else {
      total += end - begin;
      kept.push_back({static_cast<Offset>(begin), static_cast<Offset>(end)});
    }
  }
  if (total > text.size() / 2) {
    return;
  }
  std::string compact;
  compact.reserve(total);
  regions_.reserve(kept.size());
  for (const Region& r : kept) {
    regions_.push_back({static_cast<Offset>(compact.size()),
                        static_cast<Offset>(compact.size() + (r.end - r.begin))});
    compact.append(text.substr(r.begin, r.end - r.begin));
  }
  const std::size_t n = groups();
  std::size_t r = 0;
  for (std::size_t k = 0; k < matches_.size(); ++k) {
    MatchRecord& m = matches_[k];
    while (kept[r].end < m.end) {
      ++r;
    }
    const auto shift = [&](Offset& offset) {
      if (offset != kNoGroup) {
        offset = offset - kept[r].begin + regions_[r].begin;
      }
    };
    shift(m.begin);
    shift(m.end);
    if (all_groups_ready_) {
      for (std::size_t j = 0; j < n; ++j) {
        shift(group_spans_[k * n + j].begin);
        shift(group_spans_[k * n + j].end);
      }
    }
  }
  text_.swap(compact);
}

void MatchSet::ExtractGroups(const MatchRecord& m, Span* spans) const {
  const int n = compiled_->groups;
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n) + 1);
  Region context{0, static_cast<Offset>(text_.size())};
  if (!regions_.empty()) {
    const auto after =
        std::upper_bound(regions_.begin(), regions_.end(), m.begin,
                         [](Offset offset, const Region& region) { return offset < region.begin; });
    context = *(after - 1);
  }
  const re2::StringPiece piece(text_.data() + context.begin, context.end - context.begin);
  if (!compiled_->re->Match(piece, m.begin - context.begin, m.end - context.begin, RE2::ANCHOR_BOTH,
                            sub.data(), n + 1)) {
    return;
  }
  for (int k = 1; k <= n; ++k) {
    if (sub[k].data() != nullptr) {
      const auto begin = static_cast<Offset>(sub[k].data() - text_.data());
      spans[k - 1] = {begin, static_cast<Offset>(begin + sub[k].size())};
    }
  }
}

}  // namespace qvod::extract
