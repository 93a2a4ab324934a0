/*
 * Checks the platform services: loading a shared library and resolving symbols from it, mapping a
 * code address back to its file, the temporary folder and computer name queries, private temporary
 * folders that vanish with their contents, and the random source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/module.h"
#include "platform/random.h"
#include "platform/shell.h"

namespace velo::platform {
namespace {

TEST(ModuleTest, LoadsResolvesAndReportsFailures) {
  // The C library's maths: libm here, msvcrt on Windows.
  Module math(VELO_TEST_MATH_LIBRARY);
  ASSERT_TRUE(math.Loaded()) << math.Error();
  // Function casts the resolved symbol to a pointer of the given function type; calling it with 0
  // shows the address is really cos.
  auto* cosine = math.Function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  // The function's address is mapped back to the library's file; the name is lowercased and
  // checked for the stem as a prefix with rfind at position 0.
  const auto file = ModulePathOf(reinterpret_cast<const void*>(cosine));
  std::string name = file.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(name.rfind(VELO_TEST_MATH_STEM, 0), 0u) << file;
  // A failed lookup returns null and leaves a message in Error.
  EXPECT_EQ(math.Symbol("no_such_symbol_here"), nullptr);
  EXPECT_FALSE(math.Error().empty());

  // The move hands over the loaded library, and the moved-from module reports that it is not
  // loaded.
  Module moved = std::move(math);
  EXPECT_TRUE(moved.Loaded());
  EXPECT_FALSE(math.Loaded());  // NOLINT(bugprone-use-after-move)

  // The error for a missing library names it, and Symbol on a module that never loaded returns
  // null.
  Module missing("/nonexistent/libvelo-missing.so");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_NE(missing.Error().find("libvelo-missing"), std::string::npos);
  EXPECT_EQ(missing.Symbol("cos"), nullptr);
}

TEST(ShellTest, TempFolderAndComputerName) {
  EXPECT_TRUE(std::filesystem::is_directory(TempFolder()));
  EXPECT_FALSE(ComputerName().empty());
}

// Each private folder is new, lies in the temporary folder, and goes with
// what was written into it.
TEST(ShellTest, PrivateTempFoldersAreFreshAndRemovedWithTheirContents) {
  // Kept outside the scope so the folder can be checked after both destructors have run.
  std::filesystem::path kept;
  {
    PrivateTempFolder first("velo-shell-test");
    PrivateTempFolder second("velo-shell-test");
    ASSERT_FALSE(first.path().empty());
    ASSERT_FALSE(second.path().empty());
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(std::filesystem::is_directory(first.path()));
    // Both with a trailing separator (Windows' temporary folder has one).
    EXPECT_EQ((first.path().parent_path() / "").lexically_normal(), (TempFolder() / "").lexically_normal());
    EXPECT_EQ(first.path().filename().string().rfind("velo-shell-test", 0), 0u) << first.path();
    std::filesystem::create_directory(first.path() / "inner");
    std::FILE* file = std::fopen((first.path() / "inner" / "data").string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("x", file);
    std::fclose(file);
    kept = first.path();
  }
  // The destructor removed the folder along with the nested directory and file.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(RandomTest, FillsWithVaryingBytes) {
  uint8_t a[32] = {};
  uint8_t b[32] = {};
  CryptoRandom(a);
  CryptoRandom(b);
  // Two independent 32-byte draws are practically never equal.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace velo::platform
