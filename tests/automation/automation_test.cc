/*
 * Checks the automation layer against Probe, a component run in this process. SetUp registers
 * Probe under a ProgID, then ObjectSlot creates it by name and its typed Call, Get and Put helpers
 * reach Probe::Invoke. A global count of live Probe objects lets each test, and TearDown, check
 * that slots release what they hold. The tests cover replacing and copying slots, the empty result
 * each helper gives on failure, how Variant results convert to text, number and bool, and the
 * ProgID registry. SetUp registers before InitializeThread; TearDown uninitializes, then
 * unregisters, then checks the count.
 */
#include "automation/automation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace qvod::automation {
namespace {

// Probe objects now alive. TearDown expects it back at zero, so any test that leaks a reference
// fails there.
std::atomic<int> g_alive{0};

// A small component: a property "Value" that holds a text, "Echo" (method or
// property) that returns its argument, "Child" that returns a new object, and
// "Fail" that always fails.
class Probe final : public Object {
 public:
  Probe() { ++g_alive; }
  ~Probe() override { --g_alive; }

  // Decides each call by member name and call kind. Returning false marks the call failed. Fail
  // writes a result first and then returns false, so a caller must ignore result whenever the call
  // fails.
  bool Invoke(std::string_view member, CallKind kind, std::span<const Variant> args,
              Variant& result) override {
    if (MemberIs(member, "Value")) {
      if (kind == CallKind::kPut) {
        std::string text;
        // A put takes exactly one argument, and it must convert to text. An object value fails
        // that check, which the refused-write test relies on.
        if (args.size() != 1 || !args[0].ToText(text)) {
          return false;
        }
        // Stores the whole Variant, not the converted text, so a later get returns the kind that
        // was put.
        value_ = args[0];
        return true;
      }
      result = value_;
      return true;
    }
    // Echo answers method calls and property gets. It refuses puts and any argument count other
    // than one, so CallText("Echo") with no arguments fails.
    if (MemberIs(member, "Echo") && kind != CallKind::kPut && args.size() == 1) {
      result = args[0];
      return true;
    }
    if (MemberIs(member, "Child") && kind == CallKind::kMethod) {
      // Each call makes a fresh Probe, raising the live count by one until the slot holding it
      // lets go.
      result = ObjectRef(std::make_shared<Probe>());
      return true;
    }
    if (MemberIs(member, "Fail")) {
      result = "partial";
      return false;
    }
    return false;
  }

 private:
  Variant value_;
};

// Every test gets Test.Probe registered. Teardown also removes Test.Other, which does nothing when
// no test registered it. The live-count check runs last, after the thread is uninitialized.
class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProgId("Test.Probe", [] { return std::make_shared<Probe>(); });
    InitializeThread();
  }
  void TearDown() override {
    UninitializeThread();
    UnregisterProgId("Test.Probe");
    UnregisterProgId("Test.Other");
    EXPECT_EQ(g_alive.load(), 0) << "an object outlived its slots";
  }
};

TEST_F(AutomationTest, CreateReplacesTheObjectAndFailureLeavesTheSlotAlone) {
  ObjectSlot slot;
  // The mixed-case name still finds Test.Probe, so ProgID lookup ignores case.
  ASSERT_TRUE(slot.Create("test.PROBE"));
  const Object* first = slot.Get().get();
  ASSERT_TRUE(slot.Put("Value", "kept"));

  // A name with no factory fails and leaves the held object and its Value untouched.
  EXPECT_FALSE(slot.Create("No.Such.Thing"));
  EXPECT_EQ(slot.Get().get(), first);
  EXPECT_EQ(slot.GetText("Value"), "kept");

  // A second successful Create swaps in a new Probe. The count of 1 shows the first Probe was
  // released, and the empty Value shows the new one is fresh.
  ASSERT_TRUE(slot.Create("Test.Probe"));
  EXPECT_NE(slot.Get().get(), first);
  EXPECT_EQ(g_alive.load(), 1) << "the previous object was not released";
  EXPECT_EQ(slot.GetText("Value"), "");
}

TEST_F(AutomationTest, CopySharesTheObjectAndClearReleasesOnlyItsReference) {
  ObjectSlot slot;
  ASSERT_TRUE(slot.Create("Test.Probe"));
  // Copy shares the same object rather than creating one, so a Put through the copy shows through
  // the original.
  ObjectSlot copy = slot.Copy();
  ASSERT_TRUE(copy.Put("Value", "shared"));
  EXPECT_EQ(slot.GetText("Value"), "shared");

  // Clearing the copy drops only its own reference. The Probe stays alive at count 1 until the
  // original clears too.
  copy.Clear();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(g_alive.load(), 1);
  copy.Clear();  // clearing an empty slot does nothing
  EXPECT_TRUE(copy.IsEmpty());

  slot.Clear();
  EXPECT_TRUE(slot.IsEmpty());
  EXPECT_EQ(g_alive.load(), 0);
}

TEST_F(AutomationTest, FailuresGiveTheEmptyResultOfTheTypeAskedFor) {
  ObjectSlot empty;
  ObjectSlot probe;
  ASSERT_TRUE(probe.Create("Test.Probe"));

  // Every helper must give its type's empty value in two cases: when the slot holds nothing, and
  // when the object rejects or fails the member. Fail writes "partial" before failing, so an empty
  // text here shows the helper discards results of failed calls.
  for (const ObjectSlot* slot : {&empty, &probe}) {
    for (const char* member : {"NoSuchMember", "Fail"}) {
      SCOPED_TRACE(std::string(slot == &empty ? "empty slot, " : "probe, ") + member);
      EXPECT_EQ(slot->CallText(member, {1}), "");
      EXPECT_EQ(slot->CallNumber(member), 0);
      EXPECT_TRUE(slot->CallObject(member).IsEmpty());
      EXPECT_EQ(slot->GetText(member), "");
      EXPECT_EQ(slot->GetNumber(member), 0);
      EXPECT_FALSE(slot->GetBool(member));
      EXPECT_TRUE(slot->GetObjectSlot(member).IsEmpty());
      EXPECT_EQ(slot->GetBytes(member), "");
      EXPECT_FALSE(slot->Put(member, "x"));
    }
  }
  // A write that the object refuses (an object value is not a text here).
  EXPECT_FALSE(probe.Put("Value", ObjectRef(std::make_shared<Probe>())));
  // Arguments that do not fit the member.
  EXPECT_EQ(probe.CallText("Echo"), "");
}

TEST_F(AutomationTest, ResultsConvertToTheTypeAskedFor) {
  struct Case {
    const char* name;
    Variant value;
    const char* text;
    double number;
    bool boolean;
  };
  // Each case is one Variant with its expected text, number and truth value. true reads as "True"
  // and -1. Text becomes a number only when the whole string is a decimal, so " 7", "nan" and
  // "inf" give 0. Text is never true, and bytes give neither text nor number.
  const Case cases[] = {
      {"integer", Variant(std::int32_t{42}), "42", 42, true},
      {"zero", Variant(std::int32_t{0}), "0", 0, false},
      {"double", Variant(2.5), "2.5", 2.5, true},
      {"true", Variant(true), "True", -1, true},
      {"false", Variant(false), "False", 0, false},
      {"decimal text", Variant("-12.5"), "-12.5", -12.5, false},
      {"text with blank", Variant(" 7"), " 7", 0, false},
      {"word", Variant("abc"), "abc", 0, false},
      {"nan text", Variant("nan"), "nan", 0, false},
      {"inf text", Variant("inf"), "inf", 0, false},
      {"empty", Variant(), "", 0, false},
      {"null text pointer", Variant(static_cast<const char*>(nullptr)), "", 0, false},
      {"bytes", Variant(Bytes{"raw"}), "", 0, false},
      {"shared decimal text", Variant(platform::SharedText("-12.5")), "-12.5", -12.5, false},
      {"shared word", Variant(platform::SharedText("abc")), "abc", 0, false},
      {"empty shared text", Variant(platform::SharedText()), "", 0, false},
  };
  ObjectSlot probe;
  ASSERT_TRUE(probe.Create("Test.Probe"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe.CallText("Echo", {c.value}), c.text);
    EXPECT_EQ(probe.CallNumber("Echo", {c.value}), c.number);
    EXPECT_EQ(probe.CallObject("Echo", {c.value}).IsEmpty(), true);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant result;
    bool out = false;
    ASSERT_TRUE(probe.Get()->Invoke("Echo", CallKind::kMethod, std::span(&c.value, 1), result));
    // Truth is read from the raw Invoke result, and both ToBool's success and the value itself
    // must hold, so a kind that cannot convert counts as false.
    EXPECT_EQ(result.ToBool(out) && out, c.boolean);
  }
  // Bytes with an embedded NUL come back whole through GetBytes, while a text result gives no
  // bytes at all.
  EXPECT_EQ(probe.GetBytes("Echo", {Variant(Bytes{std::string("r\0w", 3)})}),
            std::string("r\0w", 3));
  EXPECT_EQ(probe.GetBytes("Echo", {"text"}), "");
}

// Text() points into storage the Variant holds. For a shared text it is the very string the
// SharedText owns, for a plain text a string equal to it, and for every other kind it is null.
TEST(Variant, ATextIsReadInPlaceWhetherPlainOrShared) {
  const platform::SharedText page(std::string(1 << 20, 'x'));
  const Variant shared(page);
  EXPECT_EQ(shared.Text(), &page.str()) << "a shared text reaches a component uncopied";
  const Variant plain(std::string("plain"));
  ASSERT_NE(plain.Text(), nullptr);
  EXPECT_EQ(*plain.Text(), "plain");
  for (const Variant& other : {Variant(), Variant(true), Variant(std::int32_t{1}), Variant(1.5),
                               Variant(Bytes{"raw"}), Variant(ObjectRef())}) {
    EXPECT_EQ(other.Text(), nullptr);
  }
}

TEST_F(AutomationTest, ObjectResultsLandInASlotOfTheirOwn) {
  ObjectSlot probe;
  ASSERT_TRUE(probe.Create("Test.Probe"));
  ObjectSlot child = probe.CallObject("Child");
  ASSERT_FALSE(child.IsEmpty());
  EXPECT_NE(child.Get(), probe.Get());
  EXPECT_EQ(g_alive.load(), 2);
  // Passing the child through Echo returns a slot holding that same object. A null ObjectRef gives
  // an empty slot.
  EXPECT_EQ(probe.CallObject("Echo", {child.Get()}).Get(), child.Get());
  EXPECT_TRUE(probe.CallObject("Echo", {ObjectRef()}).IsEmpty());
}

TEST_F(AutomationTest, RegistryReplacesAndRemovesFactories) {
  RegisterProgId("Test.Other", [] { return std::make_shared<Probe>(); });
  ObjectSlot slot;
  ASSERT_TRUE(slot.Create("TEST.OTHER"));

  // A later registration under the same name (in any case) replaces the factory.
  RegisterProgId("test.other", [] { return ObjectRef(); });
  // The replacing factory returns null, so Create fails and the slot keeps the object it already
  // had.
  EXPECT_FALSE(slot.Create("Test.Other"));
  EXPECT_FALSE(slot.IsEmpty());
  // A null factory is accepted, and CreateObject then returns null for that name.
  RegisterProgId("Test.Other", nullptr);
  EXPECT_EQ(CreateObject("Test.Other"), nullptr);

  UnregisterProgId("TEST.other");
  EXPECT_EQ(CreateObject("Test.Other"), nullptr);
  UnregisterProgId("Test.Other");  // removing twice does nothing
  // Removing Test.Other leaves the other registrations in place.
  EXPECT_NE(CreateObject("Test.Probe"), nullptr);
}

}  // namespace
}  // namespace qvod::automation
