// The registry backend on Windows: a RegistryFile names a key of the
// system's registry ("HKEY_CURRENT_USER\Software\Classes"), read into the
// tree and changed through the Reg functions. Only string values belong to
// the tree; values of other types are neither read nor touched.
#include "platform/registry.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_text.h"

namespace velo::platform {

namespace {

constexpr wchar_t kUserClasses[] = L"HKEY_CURRENT_USER\\Software\\Classes";
constexpr wchar_t kMachineClasses[] = L"HKEY_LOCAL_MACHINE\\Software\\Classes";

// A key opened or created here, closed when the object goes.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  Key& operator=(Key&&) = delete;
  Key(const Key&) = delete;

  HKEY get() const { return key_; }
  HKEY* put() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The place a path names: one of the system's roots and the key under it.
struct Place {
  HKEY root = nullptr;
  std::wstring key;
};

std::optional<Place> PlaceOf(const std::filesystem::path& path) {
  const std::wstring text = path.wstring();
  const size_t slash = text.find(L'\\');
  const std::wstring root = text.substr(0, slash);
  const std::wstring rest = slash == std::wstring::npos ? std::wstring() : text.substr(slash + 1);
  static const struct {
    const wchar_t* name;
    const wchar_t* shortName;
    HKEY key;
  } kRoots[] = {
      {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
      {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
      {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
      {L"HKEY_USERS", L"HKU", HKEY_USERS},
  };
  for (const auto& entry : kRoots) {
    if (_wcsicmp(root.c_str(), entry.name) == 0 || _wcsicmp(root.c_str(), entry.shortName) == 0) {
      return Place{entry.key, rest};
    }
  }
  return std::nullopt;
}

std::wstring Join(const std::wstring& base, std::string_view path) {
  if (path.empty()) return base;
  const std::wstring sub = win32::Widen(path);
  return base.empty() ? sub : base + L'\\' + sub;
}

std::string SystemText(const char* what, const std::filesystem::path& path, LSTATUS status) {
  return std::string(what) + " " + win32::Narrow(path.wstring()) + ": " + win32::ErrorText(static_cast<uint32_t>(status));
}

// Reads one key and everything under it into `tree` at `at`, within the
// tree's bounds. Names the tree cannot hold (control characters, too long)
// are left out, as are values that are not strings.
class Reader {
 public:
  Reader(RegistryTree& tree, std::string& why) : tree_(tree), why_(why) {}

  bool Read(HKEY key, const std::string& at, size_t depth) {
    if (depth > kRegistryMaxDepth) return Fail("keys nested deeper than " + std::to_string(kRegistryMaxDepth));
    if (!tree_.CreateKey(at)) return true;  // a name the tree refuses: left out
    if (!ReadValues(key, at)) return false;
    std::vector<std::wstring> children;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kRegistryMaxNameChars + 2];
      DWORD length = kRegistryMaxNameChars + 1;
      const LSTATUS status = ::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) continue;  // longer than the tree's names
      if (status != ERROR_SUCCESS) return Fail("cannot list keys", status);
      children.emplace_back(name, length);
    }
    for (const auto& child : children) {
      Key sub;
      if (::RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, sub.put()) != ERROR_SUCCESS) continue;
      const std::string name = win32::Narrow(child);
      if (!Count(name.size() + at.size() + 4)) return false;
      if (!Read(sub.get(), at.empty() ? name : at + '\\' + name, depth + 1)) return false;
    }
    return true;
  }

 private:
  bool ReadValues(HKEY key, const std::string& at) {
    std::vector<wchar_t> data;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kRegistryMaxNameChars + 2];
      DWORD length = kRegistryMaxNameChars + 1;
      DWORD type = 0;
      DWORD bytes = 0;
      LSTATUS status = ::RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, &bytes);
      if (status == ERROR_NO_MORE_ITEMS) return true;
      if (status == ERROR_MORE_DATA && length > kRegistryMaxNameChars) continue;  // a name too long
      if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return Fail("cannot list values", status);
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      // UTF-16 data: the tree's bound in UTF-8 bytes is at most three per unit.
      if (bytes / sizeof(wchar_t) > kRegistryMaxDataChars * 3) return Fail("a value larger than the tree holds");
      data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
      length = kRegistryMaxNameChars + 1;
      DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      status = ::RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
      if (status != ERROR_SUCCESS) continue;  // changed under us: the next read sees it
      size_t units = got / sizeof(wchar_t);
      while (units > 0 && data[units - 1] == L'\0') --units;  // the stored terminator(s)
      const std::string valueName = win32::Narrow(std::wstring_view(name, length));
      const std::string value = win32::Narrow(std::wstring_view(data.data(), units));
      if (!Count(valueName.size() + value.size() + 8)) return false;
      if (!tree_.SetValue(at, valueName, value)) continue;  // beyond the tree's names or data: left out
    }
  }

  // The registry under the key is bounded as a file is.
  bool Count(size_t bytes) {
    total_ += bytes;
    return total_ <= kRegistryMaxFileBytes || Fail("larger than " + std::to_string(kRegistryMaxFileBytes) + " bytes");
  }

  bool Fail(const std::string& why, LSTATUS status = ERROR_SUCCESS) {
    why_ = status == ERROR_SUCCESS ? why : why + ": " + win32::ErrorText(static_cast<uint32_t>(status));
    return false;
  }

  RegistryTree& tree_;
  std::string& why_;
  size_t total_ = 0;
};

// One updater at a time for each key, across processes: a mutex named after
// the key (the registry has no lock of its own). The wait is bounded so that
// a process stuck while holding it cannot hang everyone else; a holder that
// died leaves the mutex abandoned, which counts as acquired.
class UpdateLock {
 public:
  explicit UpdateLock(const Place& place) {
    // One name for each key however the path spells it: the root by its
    // handle, the key without case and without backslashes (a mutex name
    // takes none).
    std::wstring key = std::to_wstring(reinterpret_cast<uintptr_t>(place.root)) + L'/' + place.key;
    for (wchar_t& c : key) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
    mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Local\\velo-registry-" + key).c_str());
    if (mutex_ == nullptr) return;
    const DWORD waited = ::WaitForSingleObject(mutex_, 10000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~UpdateLock() {
    if (held_) ::ReleaseMutex(mutex_);
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
  }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// Writes what differs between `before` and `after` under the key at `place`:
// removed keys (each removed tree once, at its top), then new and changed
// values, then removed values.
bool WriteChanges(const Place& place, const RegistryTree& before, const RegistryTree& after,
                  const std::filesystem::path& path, std::string& why) {
  for (const std::string& key : before.AllKeys()) {
    if (after.KeyExists(key)) continue;
    const size_t slash = key.rfind('\\');
    if (slash != std::string::npos && !after.KeyExists(key.substr(0, slash))) continue;  // its parent goes
    const LSTATUS status = ::RegDeleteTreeW(place.root, Join(place.key, key).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      why = SystemText("cannot delete a key of", path, status);
      return false;
    }
  }
  std::vector<std::string> keys = after.AllKeys();
  keys.insert(keys.begin(), std::string());  // the key itself, with its own values
  for (const std::string& key : keys) {
    Key open;
    const LSTATUS status = ::RegCreateKeyExW(place.root, Join(place.key, key).c_str(), 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, open.put(), nullptr);
    if (status != ERROR_SUCCESS) {
      why = SystemText("cannot create a key of", path, status);
      return false;
    }
    for (const std::string& name : after.ValueNames(key)) {
      const std::optional<std::string> value = after.GetValue(key, name);
      if (before.GetValue(key, name) == value) continue;
      const std::wstring data = win32::Widen(*value);
      const LSTATUS set =
          ::RegSetValueExW(open.get(), win32::Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
      if (set != ERROR_SUCCESS) {
        why = SystemText("cannot set a value of", path, set);
        return false;
      }
    }
    for (const std::string& name : before.ValueNames(key)) {
      if (after.GetValue(key, name)) continue;
      ::RegDeleteValueW(open.get(), win32::Widen(name).c_str());
    }
  }
  return true;
}

std::optional<std::filesystem::path> FromEnvironment() {
  const char* named = std::getenv("VELO_REGISTRY");
  if (named == nullptr || *named == '\0') return std::nullopt;
  return std::filesystem::path(win32::Widen(named));
}

}  // namespace

RegistryFile::RegistryFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path RegistryFile::DefaultPath() { return FromEnvironment().value_or(kUserClasses); }

std::filesystem::path RegistryFile::SystemPath() { return kMachineClasses; }

std::vector<std::filesystem::path> RegistryFile::LookupPaths() {
  if (auto named = FromEnvironment()) return {*named};
  return {DefaultPath(), SystemPath()};
}

std::optional<RegistryTree> RegistryFile::Load(std::string* error) const {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  const auto place = PlaceOf(path_);
  if (!place) {
    why = win32::Narrow(path_.wstring()) + " is not a registry key (HKEY_CURRENT_USER\\..., HKEY_LOCAL_MACHINE\\...)";
    return std::nullopt;
  }
  Key key;
  const LSTATUS status = ::RegOpenKeyExW(place->root, place->key.c_str(), 0, KEY_READ, key.put());
  if (status == ERROR_FILE_NOT_FOUND) return RegistryTree();  // as a missing file: empty
  if (status != ERROR_SUCCESS) {
    why = SystemText("cannot open", path_, status);
    return std::nullopt;
  }
  RegistryTree tree;
  if (!Reader(tree, why).Read(key.get(), {}, 0)) {
    why = win32::Narrow(path_.wstring()) + ": " + why;
    return std::nullopt;
  }
  return tree;
}

bool RegistryFile::Update(const Change& change, std::string* error) const {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  const auto place = PlaceOf(path_);
  if (!place) return Load(&why).has_value();  // says why the path is no key
  const UpdateLock lock(*place);
  if (!lock.held()) {
    why = "cannot lock " + win32::Narrow(path_.wstring()) + ": another process holds it";
    return false;
  }
  const auto before = Load(&why);
  if (!before) return false;
  RegistryTree after = *before;
  if (!change(after, &why)) return false;
  if (after == *before) return true;  // nothing changed: nothing written
  return WriteChanges(*place, *before, after, path_, why);
}

}  // namespace velo::platform
