/*
 * Builds the test's temporary folder, turning a failed creation into a std::system_error carrying
 * errno.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <system_error>

namespace velo::test {

TempDir::TempDir(const std::string& prefix) : folder_(prefix) {
  if (folder_.path().empty()) throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
}

}  // namespace velo::test
