#include "platform/module.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32_text.h"

namespace velo::platform {

// A path with a folder loads the library's own dependencies from that folder
// first (LOAD_WITH_ALTERED_SEARCH_PATH, which wants backslashes), as the
// FFmpeg libraries installed side by side need; a file name alone goes
// through the system's search. A missing library is reported to the caller,
// never in a system dialog.
bool Module::Open(const std::string& path, bool resident) {
  Unload();
  std::wstring name = win32::Widen(path);
  std::replace(name.begin(), name.end(), L'/', L'\\');
  const bool hasFolder = name.find(L'\\') != std::wstring::npos;
  DWORD oldMode = 0;
  const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode) != 0;
  HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD error = ::GetLastError();
  if (quiet) ::SetThreadErrorMode(oldMode, nullptr);
  if (module == nullptr) {
    error_ = path + ": " + win32::ErrorText(error);
    return false;
  }
  if (resident) {
    // Pinned: no FreeLibrary (ours or anyone's) unmaps it any more.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(module), &pinned);
  }
  handle_ = module;
  error_.clear();
  return true;
}

void Module::Unload() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr) {
    error_ = "no module loaded";
    return nullptr;
  }
  void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
  if (address == nullptr) error_ = std::string(name) + ": " + win32::ErrorText(::GetLastError());
  return address;
}

std::filesystem::path ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  // The name is cut (and the call answers the full size) when the buffer is
  // short: it grows until the name fits, up to the longest path there is.
  std::wstring name(MAX_PATH, L'\0');
  while (name.size() <= 32768) {
    const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
  return {};
}

}  // namespace velo::platform
