#pragma once
// Run-time loading of shared libraries (the LoadLibrary / GetProcAddress role).

#include <filesystem>
#include <string>
#include <utility>

namespace velo::platform {

class Module {
 public:
  Module() = default;
  // Loads `path` (a file name alone goes through the system's search).
  explicit Module(const std::string& path) { Load(path); }
  ~Module() { Unload(); }
  Module(Module&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      Unload();
      handle_ = std::exchange(other.handle_, nullptr);
      error_ = std::move(other.error_);
    }
    return *this;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Paths are UTF-8.
  bool Load(const std::string& path) { return Open(path, false); }
  // Loads `path` so that it stays mapped for the life of the process, even
  // after Unload has released this handle: for libraries whose dependencies
  // keep process-wide state (thread-exit destructors, allocations held by
  // their globals) that must not be unmapped under it.
  bool LoadResident(const std::string& path) { return Open(path, true); }
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return Loaded(); }

  // The address of an exported name, or null.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn* Function(const char* name) const {
    return reinterpret_cast<Fn*>(Symbol(name));
  }

  // The loader's text for the last failure of Load or Symbol.
  const std::string& Error() const { return error_; }

 private:
  // The system's loader (the backend's part).
  bool Open(const std::string& path, bool resident);

  void* handle_ = nullptr;
  mutable std::string error_;
};

// The file of the loaded module that holds `address` (empty when none does):
// how a library finds its own install folder.
std::filesystem::path ModulePathOf(const void* address);

}  // namespace velo::platform
