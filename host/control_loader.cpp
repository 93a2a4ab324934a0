/*
 * Resolves a ProgID through the registry trees to a class identifier and a library, then creates
 * an instance through that library's class factory. Create reads every registry file again on each
 * call. A library is loaded once for its path and kept in modules_ until the loader is destroyed.
 * Any failure before the load completes erases the map entry, so a later call tries again.
 */
#include "host/control_loader.h"

#include <algorithm>
#include <cstdio>

#include "host/hresult_text.h"
#include "platform/file.h"

namespace velo::host {

using platform::Guid;
using platform::HResult;

namespace {

// A ProgID is one key name of the registry: no path separator in it.
bool ValidProgId(const std::string& progId) {
  // The backslash test stops a name such as "CLSID\\X" from passing as a ProgID, because the
  // lookups below treat it as a path and append "\\CLSID" to it.
  return !progId.empty() && platform::RegistryTree::ValidPath(progId) && progId.find('\\') == std::string::npos;
}

}  // namespace

std::optional<ControlClass> ResolveScriptableClass(const platform::RegistryTree& registry, const std::string& progId,
                                                   std::string* error) {
  const std::string quoted = "\"" + progId + "\"";
  if (!ValidProgId(progId)) {
    *error = "ActiveXObject: " + quoted + " is not a valid ProgID";
    return std::nullopt;
  }
  const auto clsidText = registry.GetValue(progId + "\\CLSID");
  if (!clsidText) {
    // Said to a person who may have run nothing but velo-host: the two ways
    // to make the class known.
    *error = "ActiveXObject: the class " + quoted +
             " is not registered; register its library with velo-host --register LIBRARY, or set VELO_REGISTRY "
             "to a registry that has it (a build tree's build/registry)";
    return std::nullopt;
  }
  const auto clsid = Guid::Parse(*clsidText);
  if (!clsid) {
    *error = "ActiveXObject: the registration of " + quoted + " names a malformed class identifier";
    return std::nullopt;
  }
  // The key is rebuilt from the parsed Guid, so it always has ToString's spelling, whatever
  // spelling the stored CLSID text used.
  const std::string classKey = "CLSID\\" + clsid->ToString();
  const auto library = registry.GetValue(classKey + "\\InprocServer32");
  if (!library || library->empty()) {
    *error = "ActiveXObject: the class " + quoted + " has no in-process server registered";
    return std::nullopt;
  }
  // Only the category key's existence is checked; it needs no value.
  if (!registry.KeyExists(classKey + "\\Implemented Categories\\" + platform::kCatidSafeForScripting.ToString())) {
    *error = "ActiveXObject: the class " + quoted +
             " is not registered as safe for scripting; the page may not create it";
    return std::nullopt;
  }
  return ControlClass{*clsid, *library};
}

std::optional<ControlClass> ResolveScriptableClass(const std::vector<platform::RegistryTree>& registries,
                                                   const std::string& progId, std::string* error) {
  for (const auto& registry : registries) {
    // KeyExists on the bare ProgID alone decides which tree answers. A tree that has the key but a
    // broken CLSID still answers, and fails, without falling through to a later tree.
    if (registry.KeyExists(progId)) return ResolveScriptableClass(registry, progId, error);
  }
  // When no registry has the key, a default-constructed tree is resolved, so the caller still gets
  // the invalid-ProgID sentence or the not-registered sentence.
  return ResolveScriptableClass(platform::RegistryTree(), progId, error);
}

ControlLoader::ControlLoader(std::vector<platform::RegistryFile> registries) : registries_(std::move(registries)) {}

ControlLoader::~ControlLoader() {
  // A library that still has objects alive (a control leaked by its owner,
  // a worker thread not yet gone) must not be unmapped under them: it stays
  // loaded for the rest of the process instead.
  for (auto& [path, module] : modules_) {
    // A library that does not export the function is unloaded together with its Module.
    auto* canUnloadNow = module->Function<platform::DllCanUnloadNowFn>("DllCanUnloadNow");
    if (canUnloadNow != nullptr && canUnloadNow() != platform::kSOk) {
      std::fprintf(stderr, "velo-host: %s is still in use; it stays loaded\n", path.c_str());
      // Releasing without deleting keeps the Module, and so the library's mapping, alive; the map
      // then destroys a null pointer.
      [[maybe_unused]] auto* kept = module.release();
    }
  }
}

ComPtr<platform::IDispatch> ControlLoader::Create(const std::string& progId, std::string* error) {
  // Every file is reloaded here, so a registration made while the host runs is seen. Any file that
  // fails to load fails the whole call.
  std::vector<platform::RegistryTree> trees;
  for (const auto& registry : registries_) {
    std::string why;
    auto tree = registry.Load(&why);
    if (!tree) {
      *error = "ActiveXObject: cannot read the registry: " + why;
      return {};
    }
    trees.push_back(std::move(*tree));
  }
  const auto found = ResolveScriptableClass(trees, progId, error);
  if (!found) {
    // Not in any registry: say which were read, so that a wrong VELO_REGISTRY shows.
    if (std::none_of(trees.begin(), trees.end(), [&](const auto& tree) { return tree.KeyExists(progId); })) {
      std::string read;
      for (const auto& registry : registries_) read += (read.empty() ? "" : ", ") + registry.path().string();
      *error += " (registries read: " + (read.empty() ? std::string("none") : read) + ")";
    }
    return {};
  }

  // operator[] inserts a null entry for a new library path. Each failure before the assignment
  // below erases that entry, so it never stays null.
  auto& module = modules_[found->library];
  if (!module) {
    // The library runs as this process: one that another user could replace
    // is not loaded.
    if (std::string why; platform::OthersCanChange(found->library, &why)) {
      *error = "ActiveXObject: refusing to load " + found->library.string() + " for \"" + progId + "\": " + why;
      modules_.erase(found->library);
      return {};
    }
    auto loaded = std::make_unique<platform::Module>();
    if (!loaded->Load(found->library.string())) {
      *error = "ActiveXObject: cannot load " + found->library.string() + " for \"" + progId + "\": " + loaded->Error();
      modules_.erase(found->library);
      return {};
    }
    module = std::move(loaded);
  }
  auto* getClassObject = module->Function<platform::DllGetClassObjectFn>("DllGetClassObject");
  if (getClassObject == nullptr) {
    *error = "ActiveXObject: " + found->library.string() + " exports no DllGetClassObject";
    return {};
  }
  ComPtr<platform::IClassFactory> factory;
  HResult hr = getClassObject(found->clsid, platform::kIidClassFactory, factory.Out());
  if (platform::Failed(hr) || !factory) {
    *error = "ActiveXObject: " + found->library.string() + " has no class object for \"" + progId + "\" (" +
             HResultText(hr) + ")";
    return {};
  }
  ComPtr<platform::IDispatch> object;
  hr = factory->CreateInstance(nullptr, platform::kIidDispatch, object.Out());
  if (platform::Failed(hr) || !object) {
    *error = "ActiveXObject: creating \"" + progId + "\" failed (" + HResultText(hr) + ")";
    return {};
  }
  return object;
}

std::optional<std::string> ControlLoader::ProgIdOf(const platform::Guid& clsid) const {
  const std::string key = "CLSID\\" + clsid.ToString();
  for (const auto& registry : registries_) {
    // Unlike Create, ProgIdOf and Knows skip a file that fails to load instead of failing.
    const auto tree = registry.Load();
    if (!tree || !tree->KeyExists(key)) continue;
    // The first registry that has the class answers even when its ProgID value is missing; the
    // result is then nullopt, without looking further.
    return tree->GetValue(key + "\\ProgID");
  }
  return std::nullopt;
}

bool ControlLoader::Knows(const std::string& progId) const {
  if (!ValidProgId(progId)) return false;
  for (const auto& registry : registries_) {
    const auto tree = registry.Load();
    if (tree && tree->KeyExists(progId + "\\CLSID")) return true;
  }
  return false;
}

}  // namespace velo::host
