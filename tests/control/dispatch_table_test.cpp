/*
 * Tests the dispatch table that scripts call into. ConvertArgument turns each argument Variant
 * into a declared VarType, GetIDsOfNames finds a member's dispid from its name, and Invoke checks
 * the member, the call kind and the argument count, converts the arguments, then runs the
 * registered callable. Members get dispids from 1 in the order they are added (Add 1, Value 2,
 * Fire 3), so 0 and 4 name nothing. The last test shows that a string over
 * limits::kMaxPageStringBytes gets a default answer and the member is never called.
 */
#include "control/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/limits.h"

namespace velo {
namespace {

using platform::Variant;
using platform::VarType;

// Each case gives an input, a target type and the expected outcome. For example, 2.5 to kI4 gives
// 2 (half rounds to even), and 3e10 is too large for kI4, so it fails.
TEST(DispatchTableTest, ConvertsArgumentsLikeAScriptHost) {
  std::string out;
  // i and s are both compared in every successful case, so a kInt case expects s to be "" and a
  // kString case expects i to be 0.
  struct Case {
    const char* name;
    Variant in;
    VarType to;
    bool ok;
    Variant::Type type;
    int32_t i;
    const char* s;
  };
  const Case cases[] = {
      {"int to int", Variant::Int(12), VarType::kI4, true, Variant::Type::kInt, 12, ""},
      {"double rounds to even", Variant::Double(2.5), VarType::kI4, true, Variant::Type::kInt, 2, ""},
      {"negative double", Variant::Double(-1.0), VarType::kI4, true, Variant::Type::kInt, -1, ""},
      {"numeric string", Variant::String(" 42 "), VarType::kI4, true, Variant::Type::kInt, 42, ""},
      {"text is no number", Variant::String("abc"), VarType::kI4, false, Variant::Type::kEmpty, 0, ""},
      {"too large", Variant::Double(3e10), VarType::kI4, false, Variant::Type::kEmpty, 0, ""},
      {"bool to int", Variant::Bool(true), VarType::kI4, true, Variant::Type::kInt, 1, ""},
      {"true is 1", Variant::Bool(true), VarType::kBool, true, Variant::Type::kInt, 1, ""},
      {"any non-zero is 1", Variant::Int(-1), VarType::kBool, true, Variant::Type::kInt, 1, ""},
      {"\"false\"", Variant::String("false"), VarType::kBool, true, Variant::Type::kInt, 0, ""},
      {"number to text", Variant::Int(-7), VarType::kBstr, true, Variant::Type::kString, 0, "-7"},
      {"double to text", Variant::Double(0.5), VarType::kBstr, true, Variant::Type::kString, 0, "0.5"},
      {"empty to text", Variant(), VarType::kBstr, true, Variant::Type::kString, 0, ""},
      {"out needs a reference", Variant::String("x"), VarType::kBstrOut, false, Variant::Type::kEmpty, 0, ""},
      {"out reference", Variant::StringRef(&out), VarType::kBstrOut, true, Variant::Type::kStringRef, 0, ""},
  };
  // The ASSERT ends the whole test at the first case whose success differs; for failing cases only
  // the missing value is checked.
  for (const auto& c : cases) {
    const auto converted = ConvertArgument(c.in, c.to);
    ASSERT_EQ(converted.has_value(), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(converted->type, c.type) << c.name;
    EXPECT_EQ(converted->i, c.i) << c.name;
    EXPECT_EQ(converted->s, c.s) << c.name;
  }
}

TEST(DispatchTableTest, InvokesByPositionAndChecksCallShape) {
  DispatchTable table;
  int32_t stored = 0;
  // Both parameters are kI4, so Invoke turns String("3") into 3 before the lambda adds; 2 + 3
  // gives 5.
  table.AddMethod("Add", {VarType::kI4, VarType::kI4}, VarType::kI4,
                  [](std::span<Variant> a) { return Variant::Int(a[0].i + a[1].i); });
  table.AddProperty(
      "Value", VarType::kI4, [&] { return Variant::Int(stored); }, [&](const Variant& v) { stored = v.i; });
  // The result type is kNone, so the lambda's 99 is dropped and the caller's result stays empty.
  table.AddMethod("Fire", {}, VarType::kNone, [](std::span<Variant>) { return Variant::Int(99); });

  int32_t dispid = 0;
  ASSERT_EQ(table.GetIDsOfNames("add", &dispid), platform::kSOk);  // names ignore case
  EXPECT_EQ(dispid, 1);
  EXPECT_EQ(table.GetIDsOfNames("Missing", &dispid), platform::kDispEUnknownName);

  Variant args[] = {Variant::Int(2), Variant::String("3")};
  Variant result;
  ASSERT_EQ(table.Invoke(1, platform::InvokeKind::kMethod, args, &result), platform::kSOk);
  EXPECT_EQ(result.i, 5);
  // One argument against two declared parameters is a count error, not a type error.
  EXPECT_EQ(table.Invoke(1, platform::InvokeKind::kMethod, std::span(args, 1), &result), platform::kDispEBadParamCount);
  Variant bad[] = {Variant::Int(2), Variant::String("x")};
  // "x" does not convert to kI4, so the call fails with a type mismatch instead of a bad count.
  EXPECT_EQ(table.Invoke(1, platform::InvokeKind::kMethod, bad, &result), platform::kDispETypeMismatch);

  // The property is declared kI4, so Double(7) reaches the setter as Int 7.
  Variant put[] = {Variant::Double(7)};
  ASSERT_EQ(table.Invoke(2, platform::InvokeKind::kPropertyPut, put, nullptr), platform::kSOk);
  ASSERT_EQ(table.Invoke(2, platform::InvokeKind::kPropertyGet, {}, &result), platform::kSOk);
  EXPECT_EQ(result.i, 7);
  EXPECT_EQ(table.Invoke(2, platform::InvokeKind::kPropertyGet, put, &result), platform::kDispEBadParamCount);

  ASSERT_EQ(table.Invoke(3, platform::InvokeKind::kMethod, {}, &result), platform::kSOk);
  EXPECT_EQ(result.type, Variant::Type::kEmpty) << "a method without a result returns nothing";
  EXPECT_EQ(table.Invoke(0, platform::InvokeKind::kMethod, {}, &result), platform::kDispEMemberNotFound);
  EXPECT_EQ(table.Invoke(4, platform::InvokeKind::kMethod, {}, &result), platform::kDispEMemberNotFound);
  // The kind must match the member: a put on a method's dispid is reported as member not found.
  EXPECT_EQ(table.Invoke(1, platform::InvokeKind::kPropertyPut, put, &result), platform::kDispEMemberNotFound);
}

// A string beyond the page-string bound never reaches a member: one that
// answers a number answers -1, text an empty string, none nothing, and a
// string property keeps its value. A string of the bound itself passes.
TEST(DispatchTableTest, OversizedStringsReachNoMember) {
  DispatchTable table;
  int calls = 0;
  std::string kept = "before";
  // The result is the byte length of the second argument modulo 1000, so the answer shows how many
  // bytes reached the member.
  table.AddMethod("Number", {VarType::kI4, VarType::kBstr}, VarType::kI4, [&](std::span<Variant> a) {
    ++calls;
    return Variant::Int(static_cast<int32_t>(a[1].s.size() % 1000));
  });
  table.AddMethod("Text", {VarType::kBstr}, VarType::kBstr, [&](std::span<Variant> a) {
    ++calls;
    return Variant::String(a[0].s.substr(0, 3));
  });
  table.AddMethod("Nothing", {VarType::kBstr}, VarType::kNone, [&](std::span<Variant>) {
    ++calls;
    return Variant::Int(1);
  });
  table.AddProperty(
      "Name", VarType::kBstr, [&] { return Variant::String(kept); },
      [&](const Variant& v) {
        ++calls;
        kept = v.s;
      });

  // The two strings differ by one byte, which shows that the bound itself is allowed and only
  // longer strings are refused.
  const std::string atBound(limits::kMaxPageStringBytes, 'a');
  const std::string beyond(limits::kMaxPageStringBytes + 1, 'a');
  struct Case {
    const char* name;
    int32_t dispid;
    platform::InvokeKind kind;
    std::vector<Variant> args;
    Variant::Type type;
    int32_t i;
    const char* s;
  };
  const Case cases[] = {
      {"number", 1, platform::InvokeKind::kMethod, {Variant::Int(1), Variant::String(beyond)}, Variant::Type::kInt, -1,
       ""},
      {"text", 2, platform::InvokeKind::kMethod, {Variant::String(beyond)}, Variant::Type::kString, 0, ""},
      {"nothing", 3, platform::InvokeKind::kMethod, {Variant::String(beyond)}, Variant::Type::kEmpty, 0, ""},
      {"property", 4, platform::InvokeKind::kPropertyPut, {Variant::String(beyond)}, Variant::Type::kEmpty, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Variant> args = c.args;
    Variant result;
    // The call still returns kSOk; the refusal shows only in the default result: -1 for kI4, ""
    // for kBstr, and empty for kNone or a put.
    ASSERT_EQ(table.Invoke(c.dispid, c.kind, args, &result), platform::kSOk);
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.i, c.i);
    EXPECT_EQ(result.s, c.s);
  }
  // calls goes up in every member and in the setter, so 0 shows none of them ran.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(kept, "before");

  Variant at[] = {Variant::Int(1), Variant::String(atBound)};
  Variant result;
  ASSERT_EQ(table.Invoke(1, platform::InvokeKind::kMethod, at, &result), platform::kSOk);
  EXPECT_EQ(result.i, static_cast<int32_t>(limits::kMaxPageStringBytes % 1000));
  Variant put[] = {Variant::String(atBound)};
  ASSERT_EQ(table.Invoke(4, platform::InvokeKind::kPropertyPut, put, nullptr), platform::kSOk);
  EXPECT_EQ(kept.size(), limits::kMaxPageStringBytes);
  // One call of Number and one of the Name setter, both with a string exactly at the bound.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velo
