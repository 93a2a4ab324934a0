#pragma once
// The registry stand-in: the part of HKEY_CLASSES_ROOT a component server and
// its container use (class identifiers, ProgIDs, in-process server paths,
// component categories), kept in one small text file.
//
// Keys are backslash paths ("CLSID\{5D2E...}\InprocServer32"); each key holds
// named string values and a default value (the empty name). Key and value names
// compare case-insensitively and keep the case they were created with, as the
// Windows registry does.
//
// RegistryTree is the pure in-memory form with its text parse and build;
// RegistryFile reads and updates the file. An update takes an exclusive flock
// on "<file>.lock", reads, changes, writes "<file>.tmp" and renames it over the
// file, so two processes never corrupt it and a reader sees the old or the new
// content, never half of one. A malformed file is reported and left untouched.
//
// On Windows the tree is the system's registry itself: a RegistryFile's path
// names a key ("HKEY_CURRENT_USER\Software\Classes", HKCU and HKLM for
// short), Load reads its string values and sub-keys into a tree within the
// same bounds, and Update writes only what the change made different through
// the Reg functions, one updater at a time (a mutex named after the key). The
// registry has no transaction over several keys: a failure part-way leaves
// the keys written before it.
//
// Threads: a RegistryTree belongs to whoever holds it; RegistryFile keeps no
// state beyond its path and may be used from any thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velo::platform {

// Bounds on what the file may hold: what registration needs, many times over,
// and small enough that a corrupt or hostile file cannot exhaust memory.
inline constexpr size_t kRegistryMaxFileBytes = 4 * 1024 * 1024;
inline constexpr size_t kRegistryMaxNameChars = 255;     // one key component or value name
inline constexpr size_t kRegistryMaxDepth = 64;           // key components in a path
inline constexpr size_t kRegistryMaxDataChars = 16 * 1024;  // one value's data

// The machine-wide registry file. One fixed place, whatever the install
// prefix, so that every installed container finds every installed control.
inline constexpr char kSystemRegistryPath[] = "/etc/velo/registry";

class RegistryTree {
 public:
  RegistryTree();
  ~RegistryTree();
  RegistryTree(RegistryTree&&) noexcept;
  RegistryTree& operator=(RegistryTree&&) noexcept;
  RegistryTree(const RegistryTree& other);
  RegistryTree& operator=(const RegistryTree& other);

  // The empty path is the root. A path with an empty component, a control
  // character or a component over kRegistryMaxNameChars is invalid: the
  // mutating calls refuse it (false) and the queries find nothing.
  static bool ValidPath(std::string_view path);

  // Creates the key and any missing parents; true when it exists afterwards.
  bool CreateKey(std::string_view path);
  bool KeyExists(std::string_view path) const;
  // Removes the key with everything under it; false when there was none.
  // The root itself cannot be deleted.
  bool DeleteKey(std::string_view path);

  // Sets a value (the empty name is the default value), creating the key.
  bool SetValue(std::string_view path, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view path, std::string_view name = {}) const;
  bool DeleteValue(std::string_view path, std::string_view name);

  // Names of the direct sub-keys and of the values (the default value as ""),
  // in case-insensitive order. Empty when the key does not exist.
  std::vector<std::string> SubKeys(std::string_view path) const;
  std::vector<std::string> ValueNames(std::string_view path) const;

  // Every key path in the tree (the root excluded), parents before children.
  std::vector<std::string> AllKeys() const;
  bool Empty() const;

  // The text form: a header line, then one "[path]" line per key followed by
  // its values as "@=..." (default) or "\"name\"=\"data\"". Quotes, backslashes
  // and control characters inside names and data are escaped.
  std::string Serialize() const;

  struct ParseResult;
  static ParseResult Parse(std::string_view text);

  friend bool operator==(const RegistryTree& a, const RegistryTree& b);

 private:
  struct Node;
  Node* Find(std::string_view path) const;
  Node* FindOrCreate(std::string_view path);

  std::unique_ptr<Node> root_;
};

struct RegistryTree::ParseResult {
  std::optional<RegistryTree> tree;  // set when the text was well formed
  std::string error;                 // "line N: why" otherwise
};

class RegistryFile {
 public:
  explicit RegistryFile(std::filesystem::path path);

  // $VELO_REGISTRY when set, else velo/registry under $XDG_CONFIG_HOME (an
  // absolute path), else under ~/.config: the file registration writes. On
  // Windows the user's classes, HKEY_CURRENT_USER\Software\Classes.
  static std::filesystem::path DefaultPath();

  // The machine's registry, kSystemRegistryPath: what an installed package
  // registers in, readable by every user (on Windows the machine's classes,
  // HKEY_LOCAL_MACHINE\Software\Classes).
  static std::filesystem::path SystemPath();

  // The files a lookup reads, first answer wins: $VELO_REGISTRY alone when
  // set (so a test or a build tree sees nothing of the machine's), else the
  // user's file and then the machine's.
  static std::vector<std::filesystem::path> LookupPaths();

  const std::filesystem::path& path() const { return path_; }

  // The current content; a missing file reads as an empty tree. Fails (with
  // `error` set) on an unreadable, oversized or malformed file.
  std::optional<RegistryTree> Load(std::string* error = nullptr) const;

  // Runs `change` on the current content under the file's exclusive lock and
  // saves the result atomically when it returns true and changed something
  // (an unchanged tree is not rewritten). False (with `error` set)
  // when the file could not be locked, read, parsed or written, or when
  // `change` returned false (then `error` stays empty unless it set it).
  using Change = std::function<bool(RegistryTree& tree, std::string* error)>;
  bool Update(const Change& change, std::string* error = nullptr) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velo::platform
