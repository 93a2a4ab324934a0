#pragma once
// The control library as an in-process component server: its class objects
// and the four exports a container or a registration tool resolves by name
// (declared in platform/com.h and defined in com_server.cpp with C linkage):
//
//   DllGetClassObject    the class factory of the control or its property page
//   DllRegisterServer    writes the registration (control/registration.h) into
//   DllUnregisterServer  ... or removes it from the registry stand-in
//                        (RegistryFile::DefaultPath, VELO_REGISTRY)
//   DllCanUnloadNow      kSOk when no object and no class object is in use
//
// Module start (when the library is loaded) prepares the process for the
// control's sockets.
//
// Threads: the container's thread. The reference counts are atomic, so a
// release from another thread is harmless.

#include <atomic>
#include <cstdint>

#include "platform/com.h"

namespace velo {

// A class object: creates instances of one class through `create`, without
// aggregation. Its lifetime is the library's; its reference count only tells
// DllCanUnloadNow whether anyone still holds it.
class ClassFactory final : public platform::IClassFactory {
 public:
  using Creator = platform::IUnknown* (*)();
  explicit ClassFactory(Creator create) : create_(create) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  platform::HResult QueryInterface(const platform::Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  platform::HResult CreateInstance(platform::IUnknown* outer, const platform::Guid& iid, void** out) override;

  bool InUse() const { return references_.load() > 0; }

 private:
  Creator create_;
  std::atomic<uint32_t> references_{0};
};

// The property page object. The page has no behaviour of its own: it answers
// IUnknown so that a container that creates it gets an object.
platform::IUnknown* CreateVeloPropPage();
int LivePropPageCount();

}  // namespace velo

// The exports, with C linkage and default visibility (the library hides
// everything else).
#define VELO_COM_EXPORT extern "C" __attribute__((visibility("default")))
VELO_COM_EXPORT velo::platform::HResult DllGetClassObject(const velo::platform::Guid& clsid,
                                                          const velo::platform::Guid& iid, void** out);
VELO_COM_EXPORT velo::platform::HResult DllRegisterServer();
VELO_COM_EXPORT velo::platform::HResult DllUnregisterServer();
VELO_COM_EXPORT velo::platform::HResult DllCanUnloadNow();
