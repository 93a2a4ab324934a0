#pragma once
// The function names a shared library exports, read from the file as each
// system keeps them (one file per system behind this header, picked by the
// build): on POSIX the dynamic symbol table through `nm -D`, on Windows the
// DLL's export table.

#include <filesystem>
#include <set>
#include <string>

namespace velo::test {

// Why the names cannot be listed on this machine ("" when they can): a
// suite skips with it.
std::string ExportListingUnavailable();

// The exported function names of `library`; empty when it cannot be read.
std::set<std::string> ExportedFunctions(const std::filesystem::path& library);

}  // namespace velo::test
