#pragma once
// A temporary folder of the test's own, removed with its contents on
// destruction (portable).

#include <filesystem>
#include <string>

#include "platform/shell.h"

namespace velo::test {

class TempDir {
 public:
  // Throws when the folder cannot be made: no test can go on without it.
  explicit TempDir(const std::string& prefix = "velo-test");
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  platform::PrivateTempFolder folder_;
};

}  // namespace velo::test
