#pragma once
// Finds a control by ProgID in the registry stand-in (the user's file, then
// the machine's: the first that knows the ProgID answers) and creates it through
// its library's class factory, with the policy a browser applies to pages: a
// class that is not registered as safe for scripting is refused.
//
// Threads: the host's UI thread.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace velo::host {

// Where a ProgID leads, read from the registry without loading anything.
struct ControlClass {
  platform::Guid clsid;
  std::filesystem::path library;
};

// Resolves `progId` (ProgID -> CLSID -> InprocServer32) and checks that the
// class implements the safe-for-scripting category. nullopt with `error` set
// (a sentence naming the ProgID) otherwise. Pure over the tree.
std::optional<ControlClass> ResolveScriptableClass(const platform::RegistryTree& registry, const std::string& progId,
                                                   std::string* error);
// The same over registries in lookup order: the first that has the ProgID
// answers for it, broken entries included, so a user's own registration
// always overrides the machine's.
std::optional<ControlClass> ResolveScriptableClass(const std::vector<platform::RegistryTree>& registries,
                                                   const std::string& progId, std::string* error);

class ControlLoader {
 public:
  // The registries in lookup order.
  explicit ControlLoader(std::vector<platform::RegistryFile> registries);
  ~ControlLoader();
  ControlLoader(const ControlLoader&) = delete;
  ControlLoader& operator=(const ControlLoader&) = delete;

  // A new instance of the class `progId` names, as its IDispatch; null with
  // `error` set when it is not registered, not safe for scripting, its
  // library does not load or its factory refuses.
  ComPtr<platform::IDispatch> Create(const std::string& progId, std::string* error);

  // The ProgID of the class `clsid` (its CLSID key's ProgID), from the
  // first registry in lookup order that has the class; nullopt when none
  // does. An <object classid="clsid:..."> is created through it.
  std::optional<std::string> ProgIdOf(const platform::Guid& clsid) const;
  // Whether a registry knows `progId` (an <object type=...> names one).
  bool Knows(const std::string& progId) const;

 private:
  std::vector<platform::RegistryFile> registries_;
  // Libraries stay loaded until the loader goes, after every object they made
  // is released (the owner destroys its objects first); one that says it
  // cannot be unloaded yet is never unloaded.
  std::map<std::filesystem::path, std::unique_ptr<platform::Module>> modules_;
};

}  // namespace velo::host
