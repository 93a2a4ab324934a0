/*
 * The POSIX side of Module and ModulePathOf, built on dlopen, dlsym and dladdr. Open releases any
 * earlier handle before it loads. When Open or Symbol fails, the loader's text is left in error_
 * for Error().
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace velo::platform {

bool Module::Open(const std::string& path, bool resident) {
  Unload();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (resident ? RTLD_NODELETE : 0));
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "cannot load " + path;
    return false;
  }
  error_.clear();
  return true;
}

void Module::Unload() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr) {
    error_ = "no module loaded";
    return nullptr;
  }
  ::dlerror();
  // The stale dlerror text was cleared just above, so any text read after a null result belongs to
  // this lookup.
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : std::string("no symbol ") + name;
  }
  return address;
}

std::filesystem::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  // When the name cannot be made canonical, the name dladdr reported is returned as it stands.
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace velo::platform
