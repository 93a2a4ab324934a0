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
