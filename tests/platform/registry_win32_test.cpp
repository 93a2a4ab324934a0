// The registry on Windows: a RegistryFile over a key of the system's
// registry, checked through the Reg functions themselves. Everything happens
// under a fresh key of the current user's that the test removes.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "platform/registry.h"
#include "platform/win32_text.h"

namespace velo::platform {
namespace {

// The same server path as in the tree test, here written under the test's own key of the system
// registry.
constexpr char kServer[] = "CLSID\\{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}\\InprocServer32";

// Gives each test a randomly named key under HKEY_CURRENT_USER\Software and deletes that whole
// tree afterwards, so no two tests share registry state.
class RegistryKeyTest : public testing::Test {
 protected:
  RegistryKeyTest() {
    char name[40];
    // Eight hex digits from CryptoRandomU32 make the name; 40 characters hold the fixed prefix,
    // the digits and the terminator.
    std::snprintf(name, sizeof name, "Software\\VeloTest-%08x", static_cast<unsigned>(CryptoRandomU32()));
    key_ = win32::Widen(name);
  }
  // RegDeleteTreeW removes the key with all its subkeys and values; its result is ignored, so a
  // test that wrote nothing tears down quietly.
  ~RegistryKeyTest() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

  // RegistryFile takes a path spelled as the full root name followed by the test key.
  std::filesystem::path Path() const { return L"HKEY_CURRENT_USER\\" + key_; }

  // A string value read straight from the registry; nothing when missing.
  std::optional<std::string> Raw(const std::string& sub, const std::string& name) const {
    // The buffer holds 512 wide characters, but RegGetValueW takes its size in bytes, hence
    // sizeof; a longer value fails the read and comes back as nullopt.
    wchar_t data[512] = {};
    DWORD bytes = sizeof data;
    // An empty sub names the test key itself.
    const std::wstring key = sub.empty() ? key_ : key_ + L'\\' + win32::Widen(sub);
    // RRF_RT_REG_SZ restricts the read to string values, so a value of another type also reads as
    // missing.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), win32::Widen(name).c_str(), RRF_RT_REG_SZ, nullptr, data,
                       &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return win32::Narrow(data);
  }
  // Opens the key read-only just to learn whether it exists, then closes the handle at once.
  bool RawKeyExists(const std::string& sub) const {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, (key_ + L'\\' + win32::Widen(sub)).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
    return true;
  }

  std::wstring key_;
};

// A RegistryFile over a key that does not exist yet loads as an empty tree, not as an error.
TEST_F(RegistryKeyTest, MissingKeyReadsEmptyAndUpdatesReachTheRegistry) {
  const RegistryFile registry(Path());
  std::string error;
  auto tree = registry.Load(&error);
  ASSERT_TRUE(tree) << error;
  EXPECT_TRUE(tree->Empty());

  // Update hands the callback a tree to change and writes it only when the callback returns true;
  // the && chain stops at the first call that fails.
  ASSERT_TRUE(registry.Update(
      [](RegistryTree& t, std::string*) {
        return t.SetValue(kServer, "", "C:\\Program Files\\Velo\\veloactivex.ocx") &&
               t.SetValue(kServer, "ThreadingModel", "Apartment") && t.SetValue("", "RootValue", "r") &&
               t.CreateKey("CLSID\\{A}\\Control");
      },
      &error))
      << error;
  EXPECT_EQ(Raw(kServer, ""), "C:\\Program Files\\Velo\\veloactivex.ocx");
  EXPECT_EQ(Raw(kServer, "ThreadingModel"), "Apartment");
  EXPECT_EQ(Raw("", "RootValue"), "r");
  EXPECT_TRUE(RawKeyExists("CLSID\\{A}\\Control"));  // a key without values too

  // Read back as a tree, through another spelling of the root.
  tree = RegistryFile(L"HKCU\\" + key_).Load(&error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(tree->GetValue("clsid\\{5d2e8a41-7c3b-4f60-9a1e-2b7c4d9e6f13}\\inprocserver32", "threadingmodel"),
            "Apartment");
  EXPECT_TRUE(tree->KeyExists("CLSID\\{A}\\Control"));

  // A change that declines writes nothing.
  EXPECT_FALSE(registry.Update(
      [](RegistryTree& t, std::string* why) {
        // The deletion touches only the callback's tree; because it returns false, Update writes
        // nothing and passes the callback's message out through error.
        t.DeleteKey("CLSID");
        *why = "declined";
        return false;
      },
      &error));
  EXPECT_EQ(error, "declined");
  EXPECT_EQ(Raw(kServer, "ThreadingModel"), "Apartment");
}

// A REG_DWORD value added outside RegistryFile must survive a later Update that deletes and
// changes other entries beside it.
TEST_F(RegistryKeyTest, RemovalsAndChangesAreWrittenAndOtherValueTypesStay) {
  const RegistryFile registry(Path());
  std::string error;
  ASSERT_TRUE(registry.Update(
      [](RegistryTree& t, std::string*) {
        return t.SetValue("CLSID\\{A}\\InprocServer32", "", "a.ocx") &&
               t.SetValue("CLSID\\{A}\\Implemented Categories\\{C}", "", "") &&
               t.SetValue("CLSID\\{B}\\InprocServer32", "", "b.ocx") &&
               t.SetValue("CLSID\\{B}\\InprocServer32", "ThreadingModel", "Both") &&
               t.SetValue("Unicode \xC3\xA9\xE2\x82\xAC", "n\xC3\xA4me", "d\xC3\xA4ta \xE2\x82\xAC");
      },
      &error))
      << error;
  // A number the tree does not model, written by someone else.
  HKEY b = nullptr;
  // The key is opened with KEY_WRITE to add a value behind RegistryFile's back.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, (key_ + L"\\CLSID\\{B}").c_str(), 0, KEY_WRITE, &b), ERROR_SUCCESS);
  const DWORD number = 7;
  ::RegSetValueExW(b, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  ::RegCloseKey(b);

  ASSERT_TRUE(registry.Update(
      [](RegistryTree& t, std::string*) {
        // The lowercase path deletes {A} together with its InprocServer32 and Implemented
        // Categories subkeys.
        return t.DeleteKey("clsid\\{a}") && t.DeleteValue("CLSID\\{B}\\InprocServer32", "threadingmodel") &&
               t.SetValue("CLSID\\{B}\\InprocServer32", "", "b2.ocx");
      },
      &error))
      << error;
  EXPECT_FALSE(RawKeyExists("CLSID\\{A}"));
  EXPECT_EQ(Raw("CLSID\\{B}\\InprocServer32", ""), "b2.ocx");
  EXPECT_EQ(Raw("CLSID\\{B}\\InprocServer32", "ThreadingModel"), std::nullopt);
  DWORD kept = 0;
  DWORD size = sizeof kept;
  // RRF_RT_REG_DWORD reads only a DWORD, so success with 7 shows the second Update left that value
  // in place.
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, (key_ + L"\\CLSID\\{B}").c_str(), L"Number", RRF_RT_REG_DWORD, nullptr,
                           &kept, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(kept, 7u);

  const auto tree = registry.Load(&error);
  ASSERT_TRUE(tree) << error;
  // Load leaves out the DWORD, so the key holding it reports no value names.
  EXPECT_EQ(tree->ValueNames("CLSID\\{B}"), std::vector<std::string>{});  // the number is not in the tree
  EXPECT_EQ(tree->GetValue("Unicode \xC3\xA9\xE2\x82\xAC", "n\xC3\xA4me"), "d\xC3\xA4ta \xE2\x82\xAC");
}

// Separate RegistryFile objects update the same key at once; if a write built on a stale read
// dropped another writer's keys, some writer would end with fewer than ten.
TEST_F(RegistryKeyTest, ConcurrentUpdatersLoseNothing) {
  // Each thread adds its own keys one update at a time through a
  // RegistryFile of its own: every key of every writer is there at the end.
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 10;
  std::vector<std::thread> writers;
  // One counter per writer, so each thread touches only its own slot and needs no lock.
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop variable moves on before the thread runs; the rest
    // is captured by reference and stays valid until the joins.
    writers.emplace_back([&, w] {
      const RegistryFile registry(Path());
      for (int k = 0; k < kKeysEach; ++k) {
        const std::string key = "Writer" + std::to_string(w) + "\\Key" + std::to_string(k);
        if (!registry.Update([&](RegistryTree& t, std::string*) { return t.SetValue(key, "", "v"); })) ++failures[w];
      }
    });
  }
  for (auto& writer : writers) writer.join();
  std::string error;
  const auto tree = RegistryFile(Path()).Load(&error);
  ASSERT_TRUE(tree) << error;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[w], 0);
    EXPECT_EQ(tree->SubKeys("Writer" + std::to_string(w)).size(), static_cast<size_t>(kKeysEach));
  }
}

// Unset, the default write location is the current user's Classes key and lookups search the
// user's and then the machine's; when set, the variable's single path replaces both.
TEST(RegistryPathTest, PathsNameKeysAndTheEnvironmentChoosesOne) {
  using Paths = std::vector<std::filesystem::path>;
  const char* old = std::getenv("VELO_REGISTRY");
  const std::string saved = old != nullptr ? old : "";
  // An empty value removes the variable through the Windows C runtime, the same as leaving it
  // unset.
  _putenv_s("VELO_REGISTRY", "");
  EXPECT_EQ(RegistryFile::DefaultPath(), L"HKEY_CURRENT_USER\\Software\\Classes");
  EXPECT_EQ(RegistryFile::LookupPaths(),
            (Paths{L"HKEY_CURRENT_USER\\Software\\Classes", L"HKEY_LOCAL_MACHINE\\Software\\Classes"}));
  _putenv_s("VELO_REGISTRY", "HKCU\\Software\\VeloElsewhere");
  EXPECT_EQ(RegistryFile::LookupPaths(), Paths{L"HKCU\\Software\\VeloElsewhere"});
  // Restores the earlier value; if there was none, the empty string removes the variable again.
  _putenv_s("VELO_REGISTRY", saved.c_str());

  // A path that names no key of the registry is refused, for reading and
  // for writing.
  for (const wchar_t* bad : {L"C:\\velo\\registry", L"HKEY_NOWHERE\\Software", L""}) {
    std::string error;
    EXPECT_FALSE(RegistryFile(bad).Load(&error));
    EXPECT_NE(error.find("is not a registry key"), std::string::npos) << error;
    EXPECT_FALSE(RegistryFile(bad).Update([](RegistryTree& t, std::string*) { return t.CreateKey("x"); }, &error));
  }
}

}  // namespace
}  // namespace velo::platform
