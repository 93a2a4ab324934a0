#include "control/com_server.h"

#include <csignal>
#include <new>

#include "control/control_factory.h"
#include "control/registration.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace velo {

using platform::Guid;
using platform::HResult;

platform::HResult ClassFactory::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return platform::kEPointer;
  *out = nullptr;
  if (iid != platform::kIidUnknown && iid != platform::kIidClassFactory) return platform::kENoInterface;
  *out = static_cast<platform::IClassFactory*>(this);
  AddRef();
  return platform::kSOk;
}

uint32_t ClassFactory::AddRef() { return ++references_; }

uint32_t ClassFactory::Release() {
  // The object is static; a release beyond the count taken is a caller's bug
  // and must not wrap the count into "in use forever".
  uint32_t count = references_.load();
  while (count > 0 && !references_.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? count - 1 : 0;
}

platform::HResult ClassFactory::CreateInstance(platform::IUnknown* outer, const Guid& iid, void** out) {
  if (out == nullptr) return platform::kEPointer;
  *out = nullptr;
  if (outer != nullptr) return platform::kClassENoAggregation;
  platform::IUnknown* object = create_();
  if (object == nullptr) return platform::kEOutOfMemory;
  // The new object holds one reference; QueryInterface takes the caller's,
  // and dropping ours leaves the object alive only when the interface exists.
  const HResult hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

namespace {

std::atomic<int> g_livePropPages{0};

class CVeloActiveXPropPage final : public platform::IUnknown {
 public:
  CVeloActiveXPropPage() { ++g_livePropPages; }
  CVeloActiveXPropPage(const CVeloActiveXPropPage&) = delete;
  CVeloActiveXPropPage& operator=(const CVeloActiveXPropPage&) = delete;

  HResult QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return platform::kEPointer;
    *out = nullptr;
    if (iid != platform::kIidUnknown) return platform::kENoInterface;
    *out = static_cast<platform::IUnknown*>(this);
    AddRef();
    return platform::kSOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~CVeloActiveXPropPage() { --g_livePropPages; }
  std::atomic<uint32_t> references_{1};
};

ClassFactory& ControlFactory() {
  static ClassFactory factory(&CreateVeloControl);
  return factory;
}

ClassFactory& PropPageFactory() {
  static ClassFactory factory(&CreateVeloPropPage);
  return factory;
}

// Module start. Sockets need no start-up here, but a peer that resets a
// connection must not kill the container through SIGPIPE: every send of ours
// already asks for no signal, and the default action is replaced for any
// other write to a socket. A handler the container installed is left alone.
// Module end has nothing to undo: the disposition stays, since other code in
// the process may rely on it by then.
__attribute__((constructor)) void ModuleStart() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
}

std::filesystem::path OwnPath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&ModuleStart)); }

}  // namespace

platform::IUnknown* CreateVeloPropPage() {
  auto* page = new (std::nothrow) CVeloActiveXPropPage();
  return page;
}

int LivePropPageCount() { return g_livePropPages.load(); }

}  // namespace velo

// ---- exports -----------------------------------------------------------------

VELO_COM_EXPORT velo::platform::HResult DllGetClassObject(const velo::platform::Guid& clsid,
                                                      const velo::platform::Guid& iid, void** out) {
  if (out == nullptr) return velo::platform::kEPointer;
  *out = nullptr;
  if (clsid == velo::kClsidVeloControl) return velo::ControlFactory().QueryInterface(iid, out);
  if (clsid == velo::kClsidVeloPropPage) return velo::PropPageFactory().QueryInterface(iid, out);
  return velo::platform::kClassEClassNotAvailable;
}

VELO_COM_EXPORT velo::platform::HResult DllRegisterServer() {
  const velo::platform::RegistryFile registry(velo::platform::RegistryFile::DefaultPath());
  return velo::RegisterServer(registry, velo::OwnPath());
}

VELO_COM_EXPORT velo::platform::HResult DllUnregisterServer() {
  const velo::platform::RegistryFile registry(velo::platform::RegistryFile::DefaultPath());
  return velo::UnregisterServer(registry);
}

VELO_COM_EXPORT velo::platform::HResult DllCanUnloadNow() {
  const bool busy = velo::LiveControlCount() > 0 || velo::LivePropPageCount() > 0 ||
                    velo::ControlFactory().InUse() || velo::PropPageFactory().InUse();
  return busy ? velo::platform::kSFalse : velo::platform::kSOk;
}
