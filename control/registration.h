#pragma once
// Self-registration of the control library: the entries DllRegisterServer
// writes to the registry stand-in and DllUnregisterServer removes.
//
// Under HKEY_CLASSES_ROOT, for a library at PATH:
//   TypeLib\{libid}\1.0                       type library, its interfaces under Interface\{iid}
//   CLSID\{control}                           type name, ProgID, InprocServer32 = PATH
//                                             (ThreadingModel "Apartment"), Control,
//                                             MiscStatus\1 = 131473, ToolboxBitmap32,
//                                             TypeLib, Version
//   VELOACTIVEX.VeloActiveXCtrl.1             type name, CLSID = {control}
//   CLSID\{property page}, VELOACTIVEX.VeloActiveXPropPage.1   the same for the page
//   Component Categories\{catid}  "409"       the category's English description
//   CLSID\{control}\Implemented Categories\{catid}   safe for initialising and scripting
//
// Registering again rewrites the same keys (one set of entries); unregistering
// removes this library's keys and leaves everything else alone. A category's
// description goes with the last class that implements it.
//
// Threads: whichever thread calls the exports; the registry file's lock keeps
// concurrent registrations apart.

#include <filesystem>

#include "platform/com.h"
#include "platform/registry.h"

namespace velo {

// The identities besides the control's own class identifier.
extern const platform::Guid kClsidVeloPropPage;
inline constexpr char kVeloPropPageProgId[] = "VELOACTIVEX.VeloActiveXPropPage.1";
extern const platform::Guid kLibidVeloActiveX;
extern const platform::Guid kIidVeloDispatch;  // the control's dispatch interface
extern const platform::Guid kIidVeloEvents;    // its event interface (never fired)
inline constexpr int kTypeLibMajor = 1;
inline constexpr int kTypeLibMinor = 0;

inline constexpr char kVeloTypeName[] = "VeloActiveX Control";
inline constexpr char kVeloPropPageTypeName[] = "VeloActiveX Property Page";
inline constexpr char kSafeForInitializingDescription[] = "Controls safely initializable from persistent data!";
inline constexpr char kSafeForScriptingDescription[] = "Controls safely scriptable!";
// The miscellaneous status bits: activate when visible, set client site
// first, inside-out, cannot link inside, recompose on resize.
inline constexpr int kVeloMiscStatus = 0x20191;

// Registers the library at `modulePath` in `registry`: the type library
// (failure kSelfRegETypeLib), the classes (kSelfRegEClass), then each
// component category and the control's implementation of it (kEFail when the
// registry cannot be updated). Stops at the first failure.
platform::HResult RegisterServer(const platform::RegistryFile& registry, const std::filesystem::path& modulePath);

// Removes the implemented categories (kEFail on failure), the type library
// (kSelfRegETypeLib, also when it is not registered) and the classes
// (kSelfRegEClass). Stops at the first failure.
platform::HResult UnregisterServer(const platform::RegistryFile& registry);

}  // namespace velo
