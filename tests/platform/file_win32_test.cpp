// The file layer's questions on Windows, answered from the access lists:
// an entry that lets everyone write, or one that denies this user adding a
// file, changes the answer; devices are never opened as new files.

#include <windows.h>
// After windows.h: the access-list helpers need its types.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "platform/shell.h"

namespace velo::platform {
namespace {

// Adds one entry for everyone (allowing or denying `rights`) to the list of
// `path`, keeping the entries it has.
bool AddEveryoneEntry(const std::filesystem::path& path, ACCESS_MODE mode, DWORD rights) {
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = mode;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  wchar_t everyone[] = L"EVERYONE";
  entry.Trustee.ptstrName = everyone;
  PACL changed = nullptr;
  const bool ok = ::SetEntriesInAclW(1, &entry, old, &changed) == ERROR_SUCCESS &&
                  ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, changed,
                                          nullptr) == ERROR_SUCCESS;
  ::LocalFree(changed);
  ::LocalFree(descriptor);
  return ok;
}

class FileAccessTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  PrivateTempFolder folder_{"velo-access"};
};

TEST_F(FileAccessTest, AFileEveryoneMayWriteIsOpenToOthers) {
  const auto file = folder_.path() / "registry.txt";
  { std::ofstream(file) << "x"; }
  std::string why;
  ASSERT_FALSE(OthersCanChange(file, &why)) << why;
  ASSERT_TRUE(AddEveryoneEntry(file, GRANT_ACCESS, FILE_GENERIC_WRITE));
  EXPECT_TRUE(OthersCanChange(file, &why));
  EXPECT_NE(why.find("writable by other users"), std::string::npos) << why;
}

TEST_F(FileAccessTest, AFolderWhereEveryoneMayDeleteIsOpenToOthers) {
  const auto inner = folder_.path() / "shared";
  std::filesystem::create_directory(inner);
  const auto file = inner / "veloactivex.ocx";
  { std::ofstream(file) << "x"; }
  // Reading is harmless; writing and deleting what is inside is not. (Wine
  // keeps an access list as far as the file's mode can say it, so the right
  // to delete comes with the right to write there.)
  ASSERT_TRUE(AddEveryoneEntry(inner, GRANT_ACCESS, FILE_GENERIC_READ | FILE_TRAVERSE));
  std::string why;
  EXPECT_FALSE(OthersCanChange(file, &why)) << why;
  ASSERT_TRUE(AddEveryoneEntry(inner, GRANT_ACCESS, FILE_GENERIC_WRITE | FILE_DELETE_CHILD));
  EXPECT_TRUE(OthersCanChange(file, &why));
  EXPECT_NE(why.find("shared"), std::string::npos) << why;
}

TEST_F(FileAccessTest, AFolderThatDeniesNewFilesTakesNone) {
  const auto inner = folder_.path() / "closed";
  std::filesystem::create_directory(inner);
  EXPECT_TRUE(FolderTakesNewFiles(inner));
  ASSERT_TRUE(AddEveryoneEntry(inner, DENY_ACCESS, FILE_ADD_FILE));
  EXPECT_FALSE(FolderTakesNewFiles(inner));
}

TEST_F(FileAccessTest, DeviceNamesAreNeverNewFiles) {
  for (const char* device : {"NUL", "nul.avi", "CON", "COM1.avi"}) {
    SCOPED_TRACE(device);
    errno = 0;
    EXPECT_FALSE(CreateNewFile(folder_.path() / device).valid());
    EXPECT_NE(errno, 0);
  }
}

}  // namespace
}  // namespace velo::platform
