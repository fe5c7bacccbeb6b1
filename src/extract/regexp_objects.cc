/*
 * Exposes the results held in a MatchSet as three automation objects. A match collection answers
 * "Count" and "Item"; a match answers "Value", "FirstIndex", "Length" and "SubMatches"; a group
 * collection answers "Count" and "Item". Each object keeps a shared reference to the same set and
 * reads it on every call, so objects handed out by "Item" or "SubMatches" stay valid for as long
 * as the caller holds them. Only get and method calls are answered; puts fail. MatchSetOf lets a
 * caller recognise a collection made here and reach its set directly.
 */
#include "extract/regexp_objects.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qvod::extract {
namespace {

using automation::CallKind;
using automation::MemberIs;
using automation::Object;
using automation::ObjectRef;
using automation::Variant;

// Returns a member's index argument as an index below size, or nullopt.
std::optional<std::size_t> IndexArg(std::span<const Variant> args, std::size_t size) {
  if (args.size() == 1) {
    // An int32 argument is range-checked directly, without conversion to a double.
    if (const auto* i = std::get_if<std::int32_t>(&args[0].value())) {
      if (*i < 0 || static_cast<std::size_t>(*i) >= size) {
        return std::nullopt;
      }
      return static_cast<std::size_t>(*i);
    }
  }
  double d = 0;
  // The test !(d >= 0) also rejects NaN. Fractions are cut, so with a size of 3, 2.7 gives index 2
  // and 3 gives nullopt.
  if (args.size() != 1 || !args[0].ToNumber(d) || !(d >= 0) || d >= static_cast<double>(size)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(d);
}

Variant Count(std::size_t n) {
  // Counts that fit in int32 are returned as int32, larger ones as a double.
  if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return Variant(static_cast<std::int32_t>(n));
  }
  return Variant(static_cast<double>(n));
}

bool IsRead(CallKind kind) { return kind == CallKind::kGet || kind == CallKind::kMethod; }

class GroupCollection final : public Object {
 public:
  GroupCollection(std::shared_ptr<const MatchSet> set, std::size_t k)
      : set_(std::move(set)), spans_(set_->Groups(k)) {}

  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override {
    if (!IsRead(kind)) {
      return false;
    }
    if (MemberIs(member, "Item")) {
      const auto j = IndexArg(args, set_->groups());
      if (!j) {
        return false;
      }
      result = Variant(set_->Gbk(spans_[*j].begin, spans_[*j].end));
      return true;
    }
    if (MemberIs(member, "Count") && args.empty()) {
      result = Count(set_->groups());
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const MatchSet> set_;
  const Span* spans_;
};

class MatchObject final : public Object {
 public:
  MatchObject(std::shared_ptr<const MatchSet> set, std::size_t k) : set_(std::move(set)), k_(k) {}

  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override {
    // Every member of a match is a property that takes no arguments.
    if (!IsRead(kind) || !args.empty()) {
      return false;
    }
    const MatchRecord& m = set_->at(k_);
    if (MemberIs(member, "Value")) {
      result = Variant(set_->Gbk(m.begin, m.end));
    } else if (MemberIs(member, "FirstIndex")) {
      result = Count(set_->FirstIndex(k_));
    } else if (MemberIs(member, "Length")) {
      // Length is counted by the set's Units over the match bounds, not by the size of the GBK
      // value.
      result = Count(set_->Units(m.begin, m.end));
    } else if (MemberIs(member, "SubMatches")) {
      // Each read of "SubMatches" makes a new group collection over the same set.
      result = Variant(ObjectRef(std::make_shared<GroupCollection>(set_, k_)));
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<const MatchSet> set_;
  std::size_t k_;
};

class MatchCollection final : public Object {
 public:
  explicit MatchCollection(std::shared_ptr<const MatchSet> set) : set_(std::move(set)) {}

  const MatchSet& set() const { return *set_; }

  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override {
    if (!IsRead(kind)) {
      return false;
    }
    if (MemberIs(member, "Count") && args.empty()) {
      result = Count(set_->size());
      return true;
    }
    if (MemberIs(member, "Item")) {
      const auto k = IndexArg(args, set_->size());
      if (!k) {
        return false;
      }
      result = Variant(ObjectRef(std::make_shared<MatchObject>(set_, *k)));
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const MatchSet> set_;
};

}  // namespace

automation::ObjectRef MakeMatchCollection(std::shared_ptr<const MatchSet> set) {
  return std::make_shared<MatchCollection>(std::move(set));
}

const MatchSet* MatchSetOf(const automation::Object* collection) {
  // Only collections from MakeMatchCollection pass the cast; any other object gives null.
  const auto* ours = dynamic_cast<const MatchCollection*>(collection);
  return ours != nullptr ? &ours->set() : nullptr;
}

}  // namespace qvod::extract
