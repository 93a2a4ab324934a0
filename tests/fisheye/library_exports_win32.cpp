#include "tests/fisheye/library_exports.h"

#include <windows.h>

#include <cstdint>

namespace velo::test {

std::string ExportListingUnavailable() { return ""; }

// The export table of the DLL as the loader mapped it: the names table, and
// any function exported by number only (which the names cannot show) as
// "#ordinal", so that nothing exported escapes the comparison.
std::set<std::string> ExportedFunctions(const std::filesystem::path& library) {
  HMODULE module = ::LoadLibraryW(library.wstring().c_str());
  if (module == nullptr) return {};
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> exported;
  if (directory.Size != 0) {
    const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + table->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const DWORD*>(base + table->AddressOfFunctions);
    std::set<DWORD> named;
    for (DWORD i = 0; i < table->NumberOfNames; ++i) {
      exported.insert(reinterpret_cast<const char*>(base + names[i]));
      named.insert(nameOrdinals[i]);
    }
    for (DWORD i = 0; i < table->NumberOfFunctions; ++i) {
      if (functions[i] != 0 && named.count(i) == 0) exported.insert("#" + std::to_string(table->Base + i));
    }
  }
  ::FreeLibrary(module);
  return exported;
}

}  // namespace velo::test
