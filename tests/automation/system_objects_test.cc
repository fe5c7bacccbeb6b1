// The system's own components through the COM backend (Windows build, run
// under Wine): Wine's "VBScript.RegExp", "Scripting.Dictionary" and script
// control stand for any dispatch-interface component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "automation/automation.h"
#include "test_support.h"

namespace qvod::automation {
namespace {

using qvod::testing::Gbk;

class SystemObjectsTest : public ::testing::Test {
 protected:
  // No component of ours is registered in this program: the system's answer.
  void SetUp() override { InitializeThread(); }
  void TearDown() override { UninitializeThread(); }
};

TEST_F(SystemObjectsTest, TheSystemsRegExpRunsThroughMemberNames) {
  ObjectSlot engine;
  ASSERT_TRUE(engine.Create("VBScript.RegExp"));
  EXPECT_TRUE(engine.Put("Pattern", Gbk("(\\w+)@(影|音)")));
  EXPECT_TRUE(engine.Put("Global", true));
  EXPECT_TRUE(engine.Put("IgnoreCase", true));
  EXPECT_TRUE(engine.GetBool("Global"));
  EXPECT_EQ(engine.GetText("Pattern"), Gbk("(\\w+)@(影|音)"));

  const std::string text = Gbk("看 ab@影, CD@音 好");
  const ObjectSlot matches = engine.CallObject("Execute", {text});
  ASSERT_FALSE(matches.IsEmpty());
  ASSERT_EQ(matches.GetNumber("Count"), 2);

  const ObjectSlot first = matches.GetObjectSlot("Item", {0});
  EXPECT_EQ(first.GetText("Value"), Gbk("ab@影"));
  EXPECT_EQ(first.GetNumber("FirstIndex"), 2);  // UTF-16 units, not bytes
  EXPECT_EQ(first.GetNumber("Length"), 4);
  const ObjectSlot groups = first.GetObjectSlot("SubMatches");
  EXPECT_EQ(groups.GetNumber("Count"), 2);
  EXPECT_EQ(groups.GetText("Item", {0}), "ab");
  EXPECT_EQ(groups.GetText("Item", {1}), Gbk("影"));

  const ObjectSlot second = matches.GetObjectSlot("Item", {1});
  EXPECT_EQ(second.GetText("Value"), Gbk("CD@音"));
  EXPECT_EQ(second.GetNumber("FirstIndex"), 8);
  EXPECT_EQ(engine.CallText("Replace", {text, "<$2>"}), Gbk("看 <影>, <音> 好"));
}

TEST_F(SystemObjectsTest, FailuresAreSilentAndGiveEmptyResults) {
  ObjectSlot engine;
  ASSERT_TRUE(engine.Create("VBScript.RegExp"));
  const Object* kept = engine.Get().get();

  // A ProgID nobody registered: an empty slot, and a failed Create keeps the old object.
  EXPECT_EQ(CreateObject("No.Such.Component"), nullptr);
  EXPECT_FALSE(engine.Create("No.Such.Component"));
  EXPECT_FALSE(engine.Create(std::string("VBScript.RegExp\0x", 17)));
  EXPECT_FALSE(engine.Create(""));
  EXPECT_EQ(engine.Get().get(), kept);

  // Unknown members.
  EXPECT_EQ(engine.GetText("NoSuchMember"), "");
  EXPECT_EQ(engine.CallNumber("NoSuchMember", {1}), 0);
  EXPECT_TRUE(engine.CallObject("NoSuchMember").IsEmpty());
  EXPECT_FALSE(engine.Put("NoSuchMember", "x"));

  // A value the member cannot take, and a call the object fails (its
  // exception's texts are freed by the backend).
  EXPECT_FALSE(engine.Put("Global", "not a boolean"));
  EXPECT_TRUE(engine.Put("Pattern", "(unclosed"));
  EXPECT_TRUE(engine.CallObject("Execute", {"text"}).IsEmpty());

  // Our own objects cannot be handed to the system's components.
  RegisterProgId("Test.Ours", [] {
    struct Ours final : Object {
      bool Invoke(std::string_view, CallKind, std::span<const Variant>, Variant&) override {
        return false;
      }
    };
    return std::make_shared<Ours>();
  });
  ObjectSlot dictionary;
  ASSERT_TRUE(dictionary.Create("Scripting.Dictionary"));
  dictionary.Call("Add", {"mine", CreateObject("Test.Ours")});
  EXPECT_EQ(dictionary.GetNumber("Count"), 0);
  UnregisterProgId("Test.Ours");
}

TEST_F(SystemObjectsTest, UnregisteringActsOutAMachineWithoutTheComponent) {
  // A ProgID no other test here uses: once unregistered it stays so.
  UnregisterProgId("Scripting.FileSystemObject");
  EXPECT_EQ(CreateObject("scripting.filesystemobject"), nullptr);
  EXPECT_NE(CreateSystemObject("Scripting.FileSystemObject"), nullptr);

  // Registering brings the ProgID back, answered by the registry's factory.
  RegisterProgId("Scripting.FileSystemObject",
                 [] { return CreateSystemObject("VBScript.RegExp"); });
  ObjectSlot slot;
  ASSERT_TRUE(slot.Create("Scripting.FileSystemObject"));
  EXPECT_TRUE(slot.Put("Pattern", "a"));
  UnregisterProgId("Scripting.FileSystemObject");
}

// Values stored in a dictionary come back as the system keeps them: each of
// our kinds crosses to a VARIANT and back unchanged, in argument order.
TEST_F(SystemObjectsTest, EveryKindOfValueCrossesBothWays) {
  ObjectSlot dictionary;
  ASSERT_TRUE(dictionary.Create("Scripting.Dictionary"));
  ObjectSlot inner;
  ASSERT_TRUE(inner.Create("Scripting.Dictionary"));
  inner.Call("Add", {"k", "inner value"});

  const std::string bytes("a\0b\xff\x80", 5);
  dictionary.Call("Add", {"text", Gbk("影音 a")});
  dictionary.Call("Add", {"empty text", ""});
  dictionary.Call("Add", {"true", true});
  dictionary.Call("Add", {"false", false});
  dictionary.Call("Add", {"int", std::int32_t{-7}});
  dictionary.Call("Add", {"double", 2.5});
  dictionary.Call("Add", {"bytes", Bytes{bytes}});
  dictionary.Call("Add", {"no bytes", Bytes{}});
  dictionary.Call("Add", {"object", inner.Get()});
  ASSERT_EQ(dictionary.GetNumber("Count"), 9);

  EXPECT_EQ(dictionary.GetText("Item", {"text"}), Gbk("影音 a"));
  EXPECT_EQ(dictionary.GetText("Item", {"empty text"}), "");
  EXPECT_TRUE(dictionary.GetBool("Item", {"true"}));
  EXPECT_EQ(dictionary.GetNumber("Item", {"true"}), -1);
  EXPECT_FALSE(dictionary.GetBool("Item", {"false"}));
  EXPECT_EQ(dictionary.GetNumber("Item", {"int"}), -7);
  EXPECT_EQ(dictionary.GetText("Item", {"int"}), "-7");
  EXPECT_EQ(dictionary.GetNumber("Item", {"double"}), 2.5);
  EXPECT_EQ(dictionary.GetBytes("Item", {"bytes"}), bytes);
  EXPECT_EQ(dictionary.GetBytes("Item", {"no bytes"}), "");
  const ObjectSlot back = dictionary.GetObjectSlot("Item", {"object"});
  EXPECT_EQ(back.GetText("Item", {"k"}), "inner value");
  EXPECT_EQ(dictionary.GetText("Item", {"missing"}), "");  // a dictionary's Empty

  // A write with an index before the value.
  Variant ignored;
  const Variant put[] = {"int", std::int32_t{12}};
  EXPECT_TRUE(dictionary.Get()->Invoke("Item", CallKind::kPut, put, ignored));
  EXPECT_EQ(dictionary.GetNumber("Item", {"int"}), 12);
}

// Kinds our variant lacks come back in the nearest kind it has.
TEST_F(SystemObjectsTest, OtherResultKindsConvertToTheNearestOfOurs) {
  ObjectSlot script;
  ASSERT_TRUE(script.Create("MSScriptControl.ScriptControl"));
  ASSERT_TRUE(script.Put("Language", "VBScript"));
  struct Case {
    const char* expression;
    const char* text;
    double number;
  };
  const Case cases[] = {
      {"CByte(200)", "200", 200},
      {"CInt(-300)", "-300", -300},
      {"CLng(70000)", "70000", 70000},
      {"CSng(1.5)", "1.5", 1.5},
      {"CCur(2.25)", "2.25", 2.25},
      {"CBool(1)", "True", -1},
      {"Empty", "", 0},
      {"Null", "", 0},
      {"\"abc\" & 1", "abc1", 0},
      {"2147483647 + 1", "2147483648", 2147483648.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script.CallText("Eval", {c.expression}), c.text) << c.expression;
    EXPECT_EQ(script.CallNumber("Eval", {c.expression}), c.number) << c.expression;
  }
  // A date reads as the system writes it as text.
  EXPECT_FALSE(script.CallText("Eval", {"DateSerial(2001, 2, 3)"}).empty());
}

TEST(SystemObjectsThreadTest, ASetUpThreadGetsTheSystemsComponentsAndNestingKeepsItSetUp) {
  bool before = true;
  bool during = false;
  bool nested = false;
  std::thread worker([&] {
    before = CreateSystemObject("Scripting.Dictionary") != nullptr;
    InitializeThread();
    during = CreateSystemObject("Scripting.Dictionary") != nullptr;
    InitializeThread();
    UninitializeThread();
    {
      ObjectSlot slot;
      nested = slot.Create("Scripting.Dictionary") && slot.Put("CompareMode", std::int32_t{1});
    }
    UninitializeThread();
  });
  worker.join();
  EXPECT_FALSE(before);
  EXPECT_TRUE(during);
  EXPECT_TRUE(nested);
}

}  // namespace
}  // namespace qvod::automation
