/*
 * Writes and removes the control's registration in the registry file. This covers the type library
 * and its two interfaces, the control and property-page classes with their ProgIDs, and the two
 * component categories the control implements. RunStep runs each step as its own locked update and
 * maps a failure to that step's code. Registration runs the type library, then the classes, then
 * for each category its description and the control's implemented mark. It stops at the first
 * failure and leaves earlier steps in place. Removal runs the implemented marks, then the type
 * library, then the classes, and deletes only what this library owns.
 */
#include "control/registration.h"

#include <string>

#include "common/debug_log.h"
#include "control/control_factory.h"

namespace velo {

using platform::Guid;
using platform::HResult;
using platform::RegistryFile;
using platform::RegistryTree;

const Guid kClsidVeloPropPage = *Guid::Parse("{B643C498-29E7-4F92-9104-67888A5ACCC6}");
const Guid kLibidVeloActiveX = *Guid::Parse("{7DDC7484-3CAB-4CB7-830C-15DDA561C9D4}");
const Guid kIidVeloDispatch = *Guid::Parse("{612F8F9D-7510-4A83-9301-AEB6C5EB242B}");
const Guid kIidVeloEvents = *Guid::Parse("{077EA4C7-4634-40D7-B633-34504A3932D3}");

namespace {

// A category description is stored truncated, as the categories manager does.
constexpr size_t kMaxCategoryDescription = 127;
constexpr char kEnglishLocale[] = "409";  // 1033, United States English

std::string ClassKey(const Guid& clsid) { return "CLSID\\" + clsid.ToString(); }
std::string TypeLibKey() { return "TypeLib\\" + kLibidVeloActiveX.ToString(); }
std::string TypeLibVersion() { return std::to_string(kTypeLibMajor) + "." + std::to_string(kTypeLibMinor); }
std::string CategoryKey(const Guid& catid) { return "Component Categories\\" + catid.ToString(); }
std::string ImplementedKey(const Guid& clsid) { return ClassKey(clsid) + "\\Implemented Categories"; }

// Deletes `path`, then each parent left without sub-keys and values, so that
// nothing empty is left behind.
void DeleteKeyAndEmptyParents(RegistryTree& tree, std::string path) {
  tree.DeleteKey(path);
  // Walks up one level at a time. Deleting "TypeLib\{L}\1.0" then deletes "TypeLib\{L}" if it is
  // now empty, and then "TypeLib" itself if that is empty too. The walk stops at the first parent
  // that still has content.
  for (size_t slash = path.rfind('\\'); slash != std::string::npos; slash = path.rfind('\\')) {
    path.resize(slash);
    if (!tree.SubKeys(path).empty() || !tree.ValueNames(path).empty()) break;
    tree.DeleteKey(path);
  }
}

// ---- the steps, each a change of the tree -------------------------------------

bool WriteTypeLibrary(RegistryTree& tree, const std::filesystem::path& module) {
  const std::string version = TypeLibKey() + "\\" + TypeLibVersion();
  // The && chain stops at the first refused value. The entries after it are not written, and the
  // false fails the whole step.
  bool ok = tree.SetValue(version, "", "VeloActiveX ActiveX Control module") &&
            tree.SetValue(version + "\\0\\linux", "", module.string()) &&
            tree.SetValue(version + "\\FLAGS", "", "0") &&
            tree.SetValue(version + "\\HELPDIR", "", module.parent_path().string());
  const struct {
    const Guid& iid;
    const char* name;
  } interfaces[] = {{kIidVeloDispatch, "_DVeloActiveX"}, {kIidVeloEvents, "_DVeloActiveXEvents"}};
  for (const auto& entry : interfaces) {
    const std::string key = "Interface\\" + entry.iid.ToString();
    // Once ok is false, no later interface entry is attempted.
    ok = ok && tree.SetValue(key, "", entry.name) &&
         tree.SetValue(key + "\\TypeLib", "", kLibidVeloActiveX.ToString()) &&
         tree.SetValue(key + "\\TypeLib", "Version", TypeLibVersion());
  }
  return ok;
}

bool RemoveTypeLibrary(RegistryTree& tree, std::string* error) {
  const std::string version = TypeLibKey() + "\\" + TypeLibVersion();
  // A missing version key fails this step with its message. Because UnregisterServer stops at a
  // failure, class removal then does not run.
  if (!tree.KeyExists(version)) {
    *error = "the type library " + kLibidVeloActiveX.ToString() + " " + TypeLibVersion() + " is not registered";
    return false;
  }
  DeleteKeyAndEmptyParents(tree, version);
  // The interface keys are removed without checking that they exist.
  for (const Guid* iid : {&kIidVeloDispatch, &kIidVeloEvents}) {
    DeleteKeyAndEmptyParents(tree, "Interface\\" + iid->ToString());
  }
  return true;
}

// One server class: its CLSID key with the in-process server, and its ProgID.
bool WriteServerClass(RegistryTree& tree, const Guid& clsid, const char* progId, const char* typeName,
                      const std::filesystem::path& module) {
  const std::string key = ClassKey(clsid);
  // The ProgID is also a top-level key, and its CLSID value is the back-reference
  // RemoveServerClass checks.
  return tree.SetValue(key, "", typeName) && tree.SetValue(key + "\\ProgID", "", progId) &&
         tree.SetValue(key + "\\InprocServer32", "", module.string()) &&
         tree.SetValue(key + "\\InprocServer32", "ThreadingModel", "Apartment") &&
         tree.SetValue(progId, "", typeName) && tree.SetValue(std::string(progId) + "\\CLSID", "", clsid.ToString());
}

bool WriteClasses(RegistryTree& tree, const std::filesystem::path& module) {
  const std::string control = ClassKey(kClsidVeloControl);
  // The control gets the extra control entries. The property-page class is written last, with only
  // the server-class entries.
  return WriteServerClass(tree, kClsidVeloControl, kVeloProgId, kVeloTypeName, module) &&
         tree.CreateKey(control + "\\Control") && tree.SetValue(control + "\\MiscStatus", "", "0") &&
         tree.SetValue(control + "\\MiscStatus\\1", "", std::to_string(kVeloMiscStatus)) &&
         tree.SetValue(control + "\\ToolboxBitmap32", "", module.string() + ", 1") &&
         tree.SetValue(control + "\\TypeLib", "", kLibidVeloActiveX.ToString()) &&
         tree.SetValue(control + "\\Version", "", TypeLibVersion()) &&
         WriteServerClass(tree, kClsidVeloPropPage, kVeloPropPageProgId, kVeloPropPageTypeName, module);
}

void RemoveServerClass(RegistryTree& tree, const Guid& clsid, const char* progId) {
  DeleteKeyAndEmptyParents(tree, ClassKey(clsid));
  // A ProgID that now names another library's class is that library's.
  const auto owner = tree.GetValue(std::string(progId) + "\\CLSID");
  // The ProgID is deleted when it has no CLSID value or that value parses to our class. An
  // unparsable value or another class's CLSID keeps it.
  if (!owner || Guid::Parse(*owner) == clsid) tree.DeleteKey(progId);
}

void RemoveClasses(RegistryTree& tree) {
  RemoveServerClass(tree, kClsidVeloControl, kVeloProgId);
  RemoveServerClass(tree, kClsidVeloPropPage, kVeloPropPageProgId);
}

bool WriteCategory(RegistryTree& tree, const Guid& catid, std::string_view description) {
  // Cut to the first 127 characters; a shorter description is stored whole. Removal compares
  // against the same truncation.
  return tree.SetValue(CategoryKey(catid), kEnglishLocale, description.substr(0, kMaxCategoryDescription));
}

bool WriteImplemented(RegistryTree& tree, const Guid& clsid, const Guid& catid) {
  // The mark is an empty key named by the category.
  return tree.CreateKey(ImplementedKey(clsid) + "\\" + catid.ToString());
}

bool SomeClassImplements(const RegistryTree& tree, const Guid& catid) {
  // Runs after our own mark is gone, so only other classes' marks keep the category.
  for (const auto& clsid : tree.SubKeys("CLSID")) {
    if (tree.KeyExists("CLSID\\" + clsid + "\\Implemented Categories\\" + catid.ToString())) return true;
  }
  return false;
}

void RemoveImplemented(RegistryTree& tree, const Guid& clsid, const Guid& catid, std::string_view description) {
  DeleteKeyAndEmptyParents(tree, ImplementedKey(clsid) + "\\" + catid.ToString());
  // The category itself is shared: it stays while any class implements it,
  // and a description someone else wrote is theirs.
  const auto written = tree.GetValue(CategoryKey(catid), kEnglishLocale);
  // An absent description compares unequal, so a category with no English description is kept.
  if (!SomeClassImplements(tree, catid) && written == description.substr(0, kMaxCategoryDescription)) {
    DeleteKeyAndEmptyParents(tree, CategoryKey(catid));
  }
}

// ---- running the steps ------------------------------------------------------

// One step as one locked update of the file; `code` is what its failure means.
template <typename Step>
HResult RunStep(const RegistryFile& registry, const char* what, HResult code, const Step& step) {
  std::string error;
  const bool ok = registry.Update(
      [&](RegistryTree& tree, std::string* why) {
        // A step that fails without saying why gets a generic reason, so the log line always has
        // one.
        if (step(tree, why)) return true;
        if (why->empty()) *why = "the registry refused an entry";
        return false;
      },
      &error);
  // Update's false, whatever its cause, becomes `code`, and the cause goes to the debug log.
  if (ok) return platform::kSOk;
  DebugLog("%s failed: %s", what, error.c_str());
  return code;
}

struct Category {
  const Guid& catid;
  const char* description;
};

// Registration and removal both walk this list in this order.
const Category kCategories[] = {
    {platform::kCatidSafeForInitializing, kSafeForInitializingDescription},
    {platform::kCatidSafeForScripting, kSafeForScriptingDescription},
};

}  // namespace

HResult RegisterServer(const RegistryFile& registry, const std::filesystem::path& modulePath) {
  // An empty module path is refused before anything is written, with the type-library failure
  // code.
  if (modulePath.empty()) {
    DebugLog("registration: the library's own path is unknown");
    return platform::kSelfRegETypeLib;
  }
  HResult hr = RunStep(registry, "type library registration", platform::kSelfRegETypeLib,
                       [&](RegistryTree& tree, std::string*) { return WriteTypeLibrary(tree, modulePath); });
  if (platform::Failed(hr)) return hr;
  hr = RunStep(registry, "class registration", platform::kSelfRegEClass,
               [&](RegistryTree& tree, std::string*) { return WriteClasses(tree, modulePath); });
  if (platform::Failed(hr)) return hr;
  for (const auto& category : kCategories) {
    // The description and the implemented mark are separate updates, so a failed mark leaves the
    // description written.
    hr = RunStep(registry, "category registration", platform::kEFail, [&](RegistryTree& tree, std::string*) {
      return WriteCategory(tree, category.catid, category.description);
    });
    if (platform::Failed(hr)) return hr;
    hr = RunStep(registry, "implemented category registration", platform::kEFail,
                 [&](RegistryTree& tree, std::string*) {
                   return WriteImplemented(tree, kClsidVeloControl, category.catid);
                 });
    if (platform::Failed(hr)) return hr;
  }
  return platform::kSOk;
}

HResult UnregisterServer(const RegistryFile& registry) {
  for (const auto& category : kCategories) {
    // The removal step always reports success, so only Update itself can fail it.
    const HResult hr = RunStep(registry, "implemented category removal", platform::kEFail,
                               [&](RegistryTree& tree, std::string*) {
                                 RemoveImplemented(tree, kClsidVeloControl, category.catid, category.description);
                                 return true;
                               });
    if (platform::Failed(hr)) return hr;
  }
  // RemoveTypeLibrary already has the step signature, so it is passed directly and can supply its
  // own reason.
  HResult hr = RunStep(registry, "type library removal", platform::kSelfRegETypeLib, RemoveTypeLibrary);
  if (platform::Failed(hr)) return hr;
  hr = RunStep(registry, "class removal", platform::kSelfRegEClass, [](RegistryTree& tree, std::string*) {
    RemoveClasses(tree);
    return true;
  });
  return hr;
}

}  // namespace velo
