/*
 * Lists a shared library's exported function names by running nm -D into a temporary file and
 * keeping the defined code symbols.
 */
#include "tests/fisheye/library_exports.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velo::test {

std::string ExportListingUnavailable() { return HaveProgram("nm") ? "" : "nm is not installed"; }

std::set<std::string> ExportedFunctions(const std::filesystem::path& library) {
  TempDir folder("velo-exports");
  const std::filesystem::path listing = folder.path() / "nm.txt";
  const std::string command = "nm -D --defined-only '" + library.string() + "' > '" + listing.string() + "'";
  // A failed run, such as a missing nm or an unreadable library, gives an empty set.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(listing);
  std::set<std::string> exported;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Only kind T (code) is kept. Lines with fewer than three fields fail the read and are
    // skipped.
    if (fields >> address >> kind >> name && kind == "T") exported.insert(name);
  }
  return exported;
}

}  // namespace velo::test
