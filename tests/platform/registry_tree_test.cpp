// The registry's tree and its text form, the same on every system.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"

namespace velo::platform {
namespace {

constexpr char kServer[] = "CLSID\\{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}\\InprocServer32";

// Lookups match key and value names in any case, yet SubKeys and ValueNames report the spelling
// that was stored first.
TEST(RegistryTreeTest, KeysAndValuesAreCaseInsensitiveAndKeepTheirCase) {
  RegistryTree tree;
  // An empty value name addresses the key's default value, which GetValue with only a path reads
  // back.
  ASSERT_TRUE(tree.SetValue(kServer, "", "/opt/velo/libveloactivex.so"));
  ASSERT_TRUE(tree.SetValue(kServer, "ThreadingModel", "Apartment"));
  EXPECT_TRUE(tree.KeyExists("CLSID"));  // parents are created on the way
  // Every segment and the value name are spelled in a different case from how they were set, and
  // the lookup still finds the value.
  EXPECT_EQ(tree.GetValue("clsid\\{5d2e8a41-7c3b-4f60-9a1e-2b7c4d9e6f13}\\INPROCSERVER32", "threadingmodel"),
            "Apartment");
  EXPECT_EQ(tree.GetValue(kServer), "/opt/velo/libveloactivex.so");
  // SubKeys lists only direct children, so CLSID reports the GUID key and not the InprocServer32
  // key below it.
  EXPECT_EQ(tree.SubKeys("CLSID"), std::vector<std::string>{"{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}"});
  EXPECT_EQ(tree.ValueNames(kServer), (std::vector<std::string>{"", "ThreadingModel"}));

  // Setting through another spelling replaces the data, not the name.
  ASSERT_TRUE(tree.SetValue(kServer, "THREADINGMODEL", "Both"));
  // The list keeps two entries and the old spelling: the THREADINGMODEL write matched the existing
  // value instead of adding a second one.
  EXPECT_EQ(tree.ValueNames(kServer), (std::vector<std::string>{"", "ThreadingModel"}));
  EXPECT_EQ(tree.GetValue(kServer, "ThreadingModel"), "Both");

  // GetValue yields something that tests false both when the value is missing and when the whole
  // key is missing.
  EXPECT_FALSE(tree.GetValue(kServer, "Missing"));
  EXPECT_FALSE(tree.GetValue("CLSID\\Nothing"));
  // DeleteValue returns true only when it removed something, so the second call on the same name
  // reports false.
  EXPECT_TRUE(tree.DeleteValue(kServer, "threadingmodel"));
  EXPECT_FALSE(tree.DeleteValue(kServer, "threadingmodel"));
}

// Deleting a key removes its whole subtree while the sibling {B} and the shared parent CLSID
// remain.
TEST(RegistryTreeTest, DeleteKeyIsRecursiveAndLeavesSiblings) {
  RegistryTree tree;
  tree.SetValue("CLSID\\{A}\\InprocServer32", "", "a.so");
  tree.SetValue("CLSID\\{A}\\Implemented Categories\\{C}", "", "");
  tree.SetValue("CLSID\\{B}\\InprocServer32", "", "b.so");
  EXPECT_TRUE(tree.DeleteKey("clsid\\{a}"));
  EXPECT_FALSE(tree.KeyExists("CLSID\\{A}\\Implemented Categories\\{C}"));
  // Nothing of {A} remains, so a second delete of it fails.
  EXPECT_FALSE(tree.DeleteKey("CLSID\\{A}"));
  EXPECT_EQ(tree.GetValue("CLSID\\{B}\\InprocServer32"), "b.so");
  EXPECT_FALSE(tree.DeleteKey(""));  // the root stays
  // AllKeys lists each remaining key by its full path, parents before their children, and the root
  // itself is not among them.
  EXPECT_EQ(tree.AllKeys(), (std::vector<std::string>{"CLSID", "CLSID\\{B}", "CLSID\\{B}\\InprocServer32"}));
}

TEST(RegistryTreeTest, RefusesInvalidPathsAndOversizedNames) {
  RegistryTree tree;
  // A leading separator, a trailing one, an empty segment between two separators, a control
  // character, and one segment of 256 characters: each is refused by all four calls.
  for (const std::string& bad : std::vector<std::string>{"\\CLSID", "CLSID\\", "CLSID\\\\x", "a\nb", std::string(256, 'k')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(RegistryTree::ValidPath(bad));
    EXPECT_FALSE(tree.CreateKey(bad));
    EXPECT_FALSE(tree.SetValue(bad, "", "x"));
    EXPECT_FALSE(tree.KeyExists(bad));
  }
  // The loop appends kRegistryMaxDepth more segments, so the path has kRegistryMaxDepth + 1
  // segments, one more than allowed.
  std::string deep = "k";
  for (size_t i = 1; i <= kRegistryMaxDepth; ++i) deep += "\\k";
  EXPECT_FALSE(tree.CreateKey(deep));
  // A name and a data string one character past their limits are refused; since every call here
  // failed, the tree is still empty at the end.
  EXPECT_FALSE(tree.SetValue("k", std::string(kRegistryMaxNameChars + 1, 'n'), "x"));
  EXPECT_FALSE(tree.SetValue("k", "n", std::string(kRegistryMaxDataChars + 1, 'd')));
  EXPECT_TRUE(tree.Empty());
}

// Serialize then Parse must give a tree equal to the original, including escaped data, brackets
// and quotes in names, a key with no values and a value on the root.
TEST(RegistryTreeTest, TextFormRoundTripsEscapesAndEmptyKeys) {
  RegistryTree tree;
  tree.CreateKey("CLSID\\{A}\\Control");  // a key without values survives too
  // A quote, a backslash, a tab, a newline and a control byte, each of which the text form must
  // escape to keep the value on one line.
  tree.SetValue("CLSID\\{A}", "", "Quote \" backslash \\ tab\t line\nend \x01");
  tree.SetValue("CLSID\\{A}\\MiscStatus\\1", "", "131473");
  tree.SetValue("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409",
                "Controls safely scriptable!");
  // A closing bracket inside the key name must not end the key line early, and a quote inside the
  // value name must be escaped.
  tree.SetValue("key [with] brackets]", "na\"me", "");
  // The root key's path is the empty string, and it can hold values too.
  tree.SetValue("", "rootValue", "r");

  const std::string text = tree.Serialize();
  auto parsed = RegistryTree::Parse(text);
  // On failure the message shows the parse error followed by the whole serialized text.
  ASSERT_TRUE(parsed.tree) << parsed.error << "\n" << text;
  EXPECT_TRUE(*parsed.tree == tree) << text << "\n---\n" << parsed.tree->Serialize();
  EXPECT_TRUE(parsed.tree->KeyExists("CLSID\\{A}\\Control"));
  EXPECT_EQ(parsed.tree->GetValue("CLSID\\{A}"), "Quote \" backslash \\ tab\t line\nend \x01");
  // After the round trip, the quoted value name is still matched case-insensitively.
  EXPECT_EQ(parsed.tree->GetValue("key [with] brackets]", "NA\"ME"), "");

  // Windows line ends and comments are accepted.
  auto crlf = RegistryTree::Parse("VELO REGISTRY 1\r\n; note\r\n[A\\B]\r\n@=\"x\"\r\n\"v\"=\"y\"\r\n");
  // The input starts with the header line, uses CR LF endings and a semicolon line, and names the
  // default value with @ and any other value with a quoted name.
  ASSERT_TRUE(crlf.tree) << crlf.error;
  EXPECT_EQ(crlf.tree->GetValue("a\\b"), "x");
  EXPECT_EQ(crlf.tree->GetValue("a\\b", "V"), "y");
}

// Each malformed input must give no tree and an error that begins with its line number and reason;
// only that prefix is compared, so the parser may add detail after it.
TEST(RegistryTreeTest, MalformedTextIsReportedWithItsLine) {
  const std::string longData = "VELO REGISTRY 1\n[k]\n@=\"" + std::string(kRegistryMaxDataChars + 1, 'd') + "\"\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: empty file"},
      {"REGEDIT4\n", "line 1: not a registry file"},
      {"VELO REGISTRY 1\n@=\"x\"\n", "line 2: value outside a key"},
      {"VELO REGISTRY 1\n[k\n", "line 2: unterminated key line"},
      {"VELO REGISTRY 1\n[a\\\\b]\n", "line 2: invalid key path"},
      {"VELO REGISTRY 1\n[k]\n@=\"open\n", "line 3: unterminated string"},
      {"VELO REGISTRY 1\n[k]\n@=\"\\q\"\n", "line 3: unknown escape"},
      {"VELO REGISTRY 1\n[k]\n@=\"\\x4\"\n", "line 3: bad \\x escape"},
      {"VELO REGISTRY 1\n[k]\n@=\"x\\", "line 3: unterminated escape"},
      {"VELO REGISTRY 1\n[k]\n@\"x\"\n", "line 3: expected '='"},
      {"VELO REGISTRY 1\n[k]\nname=\"x\"\n", "line 3: expected a quoted string"},
      {"VELO REGISTRY 1\n[k]\n\"\"=\"x\"\n", "line 3: invalid value name"},
      {"VELO REGISTRY 1\n[k]\n@=\"x\" junk\n", "line 3: text after the value"},
      {longData, "line 3: string too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const auto parsed = RegistryTree::Parse(c.text);
    EXPECT_FALSE(parsed.tree);
    EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error) << parsed.error;
  }
}

}  // namespace
}  // namespace velo::platform
