/*
 * Turns script values (Variant) into texts, numbers, truth values, objects and byte bodies, and
 * creates objects by ProgID. A process-wide registry, guarded by one mutex, maps ProgIDs to
 * factories; a ProgID with no entry at all goes to the system's components through
 * CreateSystemObject. InitializeThread and UninitializeThread keep a per-thread count, so only the
 * outermost pair begins and ends the thread's components. ObjectSlot holds one object and wraps
 * its Invoke: each typed Call or Get helper converts the result and gives zero, empty or false
 * when the call or the conversion fails.
 */
#include "automation/automation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "automation/system_objects.h"
#include "platform/gbk_text.h"

namespace qvod::automation {
namespace {

// Guards every read and write of Registry().
std::mutex g_registry_mutex;
// ProgIDs are looked up without regard to ASCII letter case.
using ProgIdMap = std::map<std::string, Factory, platform::FoldedLess>;
ProgIdMap& Registry() {
  static ProgIdMap registry;
  return registry;
}

// Nesting depth of InitializeThread on this thread.
thread_local int t_init_depth = 0;

}  // namespace

// Both an owned string and a shared text count as text; the pointer refers into this Variant and
// lives only as long as it does.
const std::string* Variant::Text() const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    return text;
  }
  if (const auto* shared = std::get_if<platform::SharedText>(&value_)) {
    return &shared->str();
  }
  return nullptr;
}

// An empty value gives an empty text, a bool gives "True" or "False", and a double gives to_chars'
// shortest form (2.5 gives "2.5"). Objects and byte bodies give false.
bool Variant::ToText(std::string& out) const {
  if (const std::string* text = Text()) {
    out = *text;
    return true;
  }
  if (std::holds_alternative<std::monostate>(value_)) {
    out.clear();
    return true;
  }
  if (const auto* b = std::get_if<bool>(&value_)) {
    out = *b ? "True" : "False";
    return true;
  }
  if (const auto* i = std::get_if<std::int32_t>(&value_)) {
    out = std::to_string(*i);
    return true;
  }
  if (const auto* d = std::get_if<double>(&value_)) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), *d);
    if (ec != std::errc()) {
      return false;
    }
    out.assign(buf, end);
    return true;
  }
  return false;
}

bool Variant::ToNumber(double& out) const {
  if (const auto* d = std::get_if<double>(&value_)) {
    out = *d;
    return true;
  }
  if (const auto* i = std::get_if<std::int32_t>(&value_)) {
    out = *i;
    return true;
  }
  if (const auto* b = std::get_if<bool>(&value_)) {
    // True converts to -1, not 1.
    out = *b ? -1 : 0;
    return true;
  }
  if (const std::string* text = Text()) {
    // from_chars also takes "inf" and "nan", which are not decimal numbers.
    if (text->empty() || text->find_first_not_of("0123456789+-.eE") != std::string::npos) {
      return false;
    }
    double d = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    const auto [end, ec] = std::from_chars(first, last, d);
    // Rejects a text that parses only in part: "1-2" reads 1 and stops at the '-'.
    if (ec != std::errc() || end != last) {
      return false;
    }
    out = d;
    return true;
  }
  return false;
}

// Texts are not converted, even numeric ones: "1" gives false. Numbers are true when nonzero.
bool Variant::ToBool(bool& out) const {
  if (const auto* b = std::get_if<bool>(&value_)) {
    out = *b;
    return true;
  }
  double d = 0;
  if ((std::holds_alternative<std::int32_t>(value_) || std::holds_alternative<double>(value_)) &&
      ToNumber(d)) {
    out = d != 0;
    return true;
  }
  return false;
}

bool Variant::ToObject(ObjectRef& out) const {
  // A held but null ObjectRef counts as no object.
  if (const auto* o = std::get_if<ObjectRef>(&value_); o != nullptr && *o != nullptr) {
    out = *o;
    return true;
  }
  return false;
}

bool Variant::ToBytes(std::string& out) const {
  if (const auto* b = std::get_if<Bytes>(&value_)) {
    out = b->data;
    return true;
  }
  return false;
}

bool MemberIs(std::string_view a, std::string_view b) { return platform::FoldedEqual(a, b); }

void RegisterProgId(std::string prog_id, Factory factory) {
  std::lock_guard lock(g_registry_mutex);
  // A second registration of the same ProgID replaces the first, with letter case ignored.
  Registry().insert_or_assign(std::move(prog_id), std::move(factory));
}

void UnregisterProgId(std::string_view prog_id) {
  // An entry without a factory: the ProgID is known to be absent, so the
  // system's component of that name is not asked for either.
  std::lock_guard lock(g_registry_mutex);
  Registry().insert_or_assign(std::string(prog_id), Factory());
}

// The factory is copied under the lock and called after it is released, so a factory that itself
// calls RegisterProgId does not deadlock. An entry left by UnregisterProgId holds an empty factory
// and gives nullptr.
ObjectRef CreateObject(std::string_view prog_id) {
  Factory factory;
  bool registered = false;
  {
    std::lock_guard lock(g_registry_mutex);
    const auto it = Registry().find(prog_id);
    if (it != Registry().end()) {
      registered = true;
      factory = it->second;
    }
  }
  if (!registered) {
    return CreateSystemObject(prog_id);
  }
  return factory ? factory() : nullptr;
}

void InitializeThread() {
  if (t_init_depth++ == 0) {
    detail::BeginThreadComponents();
  }
}

void UninitializeThread() {
  // The depth check ignores an UninitializeThread that has no matching InitializeThread.
  if (t_init_depth > 0 && --t_init_depth == 0) {
    detail::EndThreadComponents();
  }
}

// When creation fails, the object held before is kept.
bool ObjectSlot::Create(std::string_view prog_id) {
  ObjectRef object = CreateObject(prog_id);
  if (!object) {
    return false;
  }
  object_ = std::move(object);
  return true;
}

// Without an object the result is an empty Variant. A failed Invoke also gives an empty Variant,
// whatever it wrote into result.
Variant ObjectSlot::Invoke(std::string_view member, CallKind kind,
                           std::initializer_list<Variant> args) const {
  Variant result;
  if (object_ &&
      !object_->Invoke(member, kind, std::span<const Variant>(args.begin(), args.size()), result)) {
    return Variant();
  }
  return result;
}

namespace {

// The results below are the call's own, so a text or an object is moved out
// of them rather than copied.
std::string AsText(Variant&& v) {
  if (auto* text = std::get_if<std::string>(&v.value())) {
    return std::move(*text);
  }
  std::string out;
  // Other values go through ToText: an int 42 gives "42", and an object gives an empty text.
  return v.ToText(out) ? out : std::string();
}

double AsNumber(const Variant& v) {
  double out = 0;
  // Zero also stands for a failed conversion, so it cannot be told apart from a real 0.
  return v.ToNumber(out) ? out : 0;
}

ObjectSlot AsObject(Variant&& v) {
  if (auto* object = std::get_if<ObjectRef>(&v.value())) {
    return ObjectSlot(std::move(*object));
  }
  return ObjectSlot();
}

}  // namespace

std::string ObjectSlot::CallText(std::string_view member,
                                 std::initializer_list<Variant> args) const {
  return AsText(Invoke(member, CallKind::kMethod, args));
}

double ObjectSlot::CallNumber(std::string_view member, std::initializer_list<Variant> args) const {
  return AsNumber(Invoke(member, CallKind::kMethod, args));
}

ObjectSlot ObjectSlot::CallObject(std::string_view member,
                                  std::initializer_list<Variant> args) const {
  return AsObject(Invoke(member, CallKind::kMethod, args));
}

void ObjectSlot::Call(std::string_view member, std::initializer_list<Variant> args) const {
  Invoke(member, CallKind::kMethod, args);
}

std::string ObjectSlot::GetText(std::string_view member,
                                std::initializer_list<Variant> args) const {
  return AsText(Invoke(member, CallKind::kGet, args));
}

double ObjectSlot::GetNumber(std::string_view member, std::initializer_list<Variant> args) const {
  return AsNumber(Invoke(member, CallKind::kGet, args));
}

bool ObjectSlot::GetBool(std::string_view member, std::initializer_list<Variant> args) const {
  bool out = false;
  // A value that is not a bool or a number reads as false.
  return Invoke(member, CallKind::kGet, args).ToBool(out) && out;
}

ObjectSlot ObjectSlot::GetObjectSlot(std::string_view member,
                                     std::initializer_list<Variant> args) const {
  return AsObject(Invoke(member, CallKind::kGet, args));
}

std::string ObjectSlot::GetBytes(std::string_view member,
                                 std::initializer_list<Variant> args) const {
  Variant result = Invoke(member, CallKind::kGet, args);
  if (auto* bytes = std::get_if<Bytes>(&result.value())) {
    return std::move(bytes->data);  // the result is ours: no copy of a large body
  }
  return std::string();
}

// The value is passed as the single argument of a put; without an object nothing is called and the
// result is false.
bool ObjectSlot::Put(std::string_view member, Variant value) const {
  if (!object_) {
    return false;
  }
  Variant ignored;
  const Variant args[] = {std::move(value)};
  return object_->Invoke(member, CallKind::kPut, args, ignored);
}

}  // namespace qvod::automation
