#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace velo::platform {
namespace {

constexpr gid_t kNoGroup = 65534;
constexpr char kServer[] = "CLSID\\{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}\\InprocServer32";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RegistryTreeTest, KeysAndValuesAreCaseInsensitiveAndKeepTheirCase) {
  RegistryTree tree;
  ASSERT_TRUE(tree.SetValue(kServer, "", "/opt/velo/libveloactivex.so"));
  ASSERT_TRUE(tree.SetValue(kServer, "ThreadingModel", "Apartment"));
  EXPECT_TRUE(tree.KeyExists("CLSID"));  // parents are created on the way
  EXPECT_EQ(tree.GetValue("clsid\\{5d2e8a41-7c3b-4f60-9a1e-2b7c4d9e6f13}\\INPROCSERVER32", "threadingmodel"),
            "Apartment");
  EXPECT_EQ(tree.GetValue(kServer), "/opt/velo/libveloactivex.so");
  EXPECT_EQ(tree.SubKeys("CLSID"), std::vector<std::string>{"{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}"});
  EXPECT_EQ(tree.ValueNames(kServer), (std::vector<std::string>{"", "ThreadingModel"}));

  // Setting through another spelling replaces the data, not the name.
  ASSERT_TRUE(tree.SetValue(kServer, "THREADINGMODEL", "Both"));
  EXPECT_EQ(tree.ValueNames(kServer), (std::vector<std::string>{"", "ThreadingModel"}));
  EXPECT_EQ(tree.GetValue(kServer, "ThreadingModel"), "Both");

  EXPECT_FALSE(tree.GetValue(kServer, "Missing"));
  EXPECT_FALSE(tree.GetValue("CLSID\\Nothing"));
  EXPECT_TRUE(tree.DeleteValue(kServer, "threadingmodel"));
  EXPECT_FALSE(tree.DeleteValue(kServer, "threadingmodel"));
}

TEST(RegistryTreeTest, DeleteKeyIsRecursiveAndLeavesSiblings) {
  RegistryTree tree;
  tree.SetValue("CLSID\\{A}\\InprocServer32", "", "a.so");
  tree.SetValue("CLSID\\{A}\\Implemented Categories\\{C}", "", "");
  tree.SetValue("CLSID\\{B}\\InprocServer32", "", "b.so");
  EXPECT_TRUE(tree.DeleteKey("clsid\\{a}"));
  EXPECT_FALSE(tree.KeyExists("CLSID\\{A}\\Implemented Categories\\{C}"));
  EXPECT_FALSE(tree.DeleteKey("CLSID\\{A}"));
  EXPECT_EQ(tree.GetValue("CLSID\\{B}\\InprocServer32"), "b.so");
  EXPECT_FALSE(tree.DeleteKey(""));  // the root stays
  EXPECT_EQ(tree.AllKeys(), (std::vector<std::string>{"CLSID", "CLSID\\{B}", "CLSID\\{B}\\InprocServer32"}));
}

TEST(RegistryTreeTest, RefusesInvalidPathsAndOversizedNames) {
  RegistryTree tree;
  for (const std::string& bad : std::vector<std::string>{"\\CLSID", "CLSID\\", "CLSID\\\\x", "a\nb", std::string(256, 'k')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(RegistryTree::ValidPath(bad));
    EXPECT_FALSE(tree.CreateKey(bad));
    EXPECT_FALSE(tree.SetValue(bad, "", "x"));
    EXPECT_FALSE(tree.KeyExists(bad));
  }
  std::string deep = "k";
  for (size_t i = 1; i <= kRegistryMaxDepth; ++i) deep += "\\k";
  EXPECT_FALSE(tree.CreateKey(deep));
  EXPECT_FALSE(tree.SetValue("k", std::string(kRegistryMaxNameChars + 1, 'n'), "x"));
  EXPECT_FALSE(tree.SetValue("k", "n", std::string(kRegistryMaxDataChars + 1, 'd')));
  EXPECT_TRUE(tree.Empty());
}

TEST(RegistryTreeTest, TextFormRoundTripsEscapesAndEmptyKeys) {
  RegistryTree tree;
  tree.CreateKey("CLSID\\{A}\\Control");  // a key without values survives too
  tree.SetValue("CLSID\\{A}", "", "Quote \" backslash \\ tab\t line\nend \x01");
  tree.SetValue("CLSID\\{A}\\MiscStatus\\1", "", "131473");
  tree.SetValue("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409",
                "Controls safely scriptable!");
  tree.SetValue("key [with] brackets]", "na\"me", "");
  tree.SetValue("", "rootValue", "r");

  const std::string text = tree.Serialize();
  auto parsed = RegistryTree::Parse(text);
  ASSERT_TRUE(parsed.tree) << parsed.error << "\n" << text;
  EXPECT_TRUE(*parsed.tree == tree) << text << "\n---\n" << parsed.tree->Serialize();
  EXPECT_TRUE(parsed.tree->KeyExists("CLSID\\{A}\\Control"));
  EXPECT_EQ(parsed.tree->GetValue("CLSID\\{A}"), "Quote \" backslash \\ tab\t line\nend \x01");
  EXPECT_EQ(parsed.tree->GetValue("key [with] brackets]", "NA\"ME"), "");

  // Windows line ends and comments are accepted.
  auto crlf = RegistryTree::Parse("VELO REGISTRY 1\r\n; note\r\n[A\\B]\r\n@=\"x\"\r\n\"v\"=\"y\"\r\n");
  ASSERT_TRUE(crlf.tree) << crlf.error;
  EXPECT_EQ(crlf.tree->GetValue("a\\b"), "x");
  EXPECT_EQ(crlf.tree->GetValue("a\\b", "V"), "y");
}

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

class RegistryFileTest : public testing::Test {
 protected:
  test::TempDir dir_{"velo-registry"};
  std::filesystem::path path_ = dir_.path() / "sub" / "registry";
  RegistryFile file_{path_};
};

TEST_F(RegistryFileTest, MissingFileReadsEmptyAndUpdatesPersist) {
  std::string error;
  auto tree = file_.Load(&error);
  ASSERT_TRUE(tree) << error;
  EXPECT_TRUE(tree->Empty());
  EXPECT_FALSE(std::filesystem::exists(path_));  // reading creates nothing

  ASSERT_TRUE(file_.Update(
      [](RegistryTree& t, std::string*) { return t.SetValue(kServer, "ThreadingModel", "Apartment"); }, &error))
      << error;
  tree = RegistryFile(path_).Load(&error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(tree->GetValue(kServer, "ThreadingModel"), "Apartment");
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));

  // A change that declines writes nothing.
  const std::string before = ReadText(path_);
  EXPECT_FALSE(file_.Update([](RegistryTree& t, std::string* why) {
    t.DeleteKey("CLSID");
    *why = "declined";
    return false;
  }, &error));
  EXPECT_EQ(error, "declined");
  EXPECT_EQ(ReadText(path_), before);
}

TEST_F(RegistryFileTest, MalformedOrOversizedFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(path_.parent_path());
  const std::string garbage = "VELO REGISTRY 1\n[CLSID\n\"broken";
  WriteText(path_, garbage);
  std::string error;
  EXPECT_FALSE(file_.Load(&error));
  EXPECT_NE(error.find("malformed registry, line 2"), std::string::npos) << error;
  EXPECT_FALSE(file_.Update([](RegistryTree& t, std::string*) { return t.CreateKey("x"); }, &error));
  EXPECT_EQ(ReadText(path_), garbage);  // never overwritten: someone may want to repair it

  WriteText(path_, "VELO REGISTRY 1\n" + std::string(kRegistryMaxFileBytes, ';'));
  EXPECT_FALSE(file_.Load(&error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;

  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(file_.Load(&error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(RegistryFileTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  // Each child adds its own keys one update at a time; with the lock and the
  // atomic replace, every key of every child is there at the end.
  constexpr int kChildren = 4;
  constexpr int kKeysEach = 25;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RegistryFile file(path_);
      for (int k = 0; k < kKeysEach; ++k) {
        const std::string key = "Writer" + std::to_string(c) + "\\Key" + std::to_string(k);
        if (!file.Update([&](RegistryTree& t, std::string*) { return t.SetValue(key, "", "v"); })) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string error;
  const auto tree = file_.Load(&error);
  ASSERT_TRUE(tree) << error;
  for (int c = 0; c < kChildren; ++c) {
    EXPECT_EQ(tree->SubKeys("Writer" + std::to_string(c)).size(), static_cast<size_t>(kKeysEach));
  }
}

// The registry names the libraries a page loads, so a file that another
// user could rewrite is refused, and a FIFO or device under its name is
// refused without waiting for a writer.
TEST_F(RegistryFileTest, FilesOthersControlAreRefusedWithoutBlocking) {
  std::filesystem::create_directories(path_.parent_path());
  const auto folder = path_.parent_path();
  const auto good = [&] { WriteText(path_, "VELO REGISTRY 1\n[Velo.Test.1]\n"); };
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* error;  // null: read
  } cases[] = {
      {"the owner's file", good, nullptr},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "not a regular file"},
      // A group of others (the administrator can give the file one); the
      // owner's private group may write, as a umask of 002 leaves it.
      {"a file a shared group may write",
       [&] {
         good();
         if (::geteuid() != 0) return;  // only the administrator can hand a file to another group
         std::filesystem::permissions(path_, std::filesystem::perms(0664));
         ASSERT_EQ(::chown(path_.c_str(), static_cast<uid_t>(-1), kNoGroup), 0);
       },
       ::geteuid() == 0 ? "writable by other users" : nullptr},
      {"a folder everyone may write",
       [&] {
         good();
         std::filesystem::permissions(folder, std::filesystem::perms(0777));
       },
       "writable by other users"},
      // Like /tmp: only the owner of a name may replace it there.
      {"a sticky folder everyone may write",
       [&] {
         good();
         std::filesystem::permissions(folder, std::filesystem::perms(01777));
       },
       nullptr},
      {"a link from a folder everyone may write",
       [&] {
         good();
         const auto shared = dir_.path() / "shared";
         std::filesystem::create_directory(shared);
         std::filesystem::permissions(shared, std::filesystem::perms(0777));
         std::filesystem::create_symlink(path_, shared / "registry");
       },
       "writable by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path() / "shared");
    std::filesystem::remove(path_);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    c.plant();
    const bool linked = std::filesystem::is_symlink(dir_.path() / "shared" / "registry");
    const RegistryFile file(linked ? dir_.path() / "shared" / "registry" : path_);
    std::string error;
    std::optional<RegistryTree> tree;
    int writer = -1;
    EXPECT_TRUE(test::FinishesWithin([&] { tree = file.Load(&error); }, 5000,
                                     [&] { writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK); }))
        << "loading blocks";
    if (writer >= 0) ::close(writer);
    if (c.error == nullptr) {
      ASSERT_TRUE(tree) << error;
      EXPECT_TRUE(tree->KeyExists("Velo.Test.1"));
    } else {
      EXPECT_FALSE(tree);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST(RegistryPathTest, EnvironmentChoosesTheFile) {
  const auto restore = [](const char* name, const char* old) {
    if (old != nullptr) {
      ::setenv(name, old, 1);
    } else {
      ::unsetenv(name);
    }
  };
  const char* oldRegistry = std::getenv("VELO_REGISTRY");
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedRegistry = oldRegistry ? oldRegistry : "";
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const std::string savedHome = oldHome ? oldHome : "";

  using Paths = std::vector<std::filesystem::path>;
  ::setenv("VELO_REGISTRY", "/tmp/some/registry", 1);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/tmp/some/registry");
  // A named file stands alone: nothing of the machine's registry leaks in.
  EXPECT_EQ(RegistryFile::LookupPaths(), Paths{"/tmp/some/registry"});
  ::unsetenv("VELO_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/cfg/velo/registry");
  // Otherwise the user's file answers first, then the machine's.
  EXPECT_EQ(RegistryFile::LookupPaths(), (Paths{"/cfg/velo/registry", "/etc/velo/registry"}));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  ::setenv("HOME", "/home/viewer", 1);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/home/viewer/.config/velo/registry");

  restore("VELO_REGISTRY", oldRegistry ? savedRegistry.c_str() : nullptr);
  restore("XDG_CONFIG_HOME", oldXdg ? savedXdg.c_str() : nullptr);
  restore("HOME", oldHome ? savedHome.c_str() : nullptr);
}

}  // namespace
}  // namespace velo::platform
