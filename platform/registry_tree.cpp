// The registry's tree and its text form: what both systems share. Where the
// tree is kept (a file here, the system's registry on Windows) is the
// backend's.
#include "platform/registry.h"

#include <algorithm>
#include <utility>

namespace velo::platform {

namespace {

constexpr std::string_view kHeader = "VELO REGISTRY 1";

// Folds only ASCII A-Z, so bytes outside that range (UTF-8 sequences included) compare as they are
// and 'É' and 'é' stay distinct.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes the maps treat "CLSID" and "clsid" as one entry while storing whichever spelling was
// inserted first; is_transparent lets find take a string_view without building a std::string.
struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const char x = FoldCase(a[i]);
      const char y = FoldCase(b[i]);
      // Compared as unsigned so that bytes at 0x80 and above sort after ASCII whatever the
      // signedness of char.
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // When one name is a prefix of the other the shorter sorts first, e.g. "Inproc" before
    // "InprocServer32".
    return a.size() < b.size();
  }
};

// Rejects names over kRegistryMaxNameChars and any containing a byte below 0x20 or DEL; allowEmpty
// is true only where "" means the default value, as in SetValue.
bool ValidName(std::string_view name, bool allowEmpty) {
  if (name.size() > kRegistryMaxNameChars) return false;
  if (name.empty()) return allowEmpty;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Splits a validated path into its components; the empty path has none.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // Example: "CLSID\{X}\InprocServer32" yields three views pointing into the caller's string, so
  // they must not outlive it; "a\\b" yields an empty middle component, which ValidPath then
  // rejects.
  std::vector<std::string_view> parts;
  if (path.empty()) return parts;
  for (;;) {
    const size_t slash = path.find('\\');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);  // a trailing backslash leaves an empty last component
  }
}

// ---- text form ------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
  // Every escape written here is one ReadQuoted decodes, so any name or datum fits on one line and
  // reads back unchanged; a tab becomes \t.
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL become two uppercase hex digits, e.g. 0x1B as \x1B; bytes at
        // 0x80 and above pass through as they are.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\x";
          out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Returns -1 for a non-hex character, which ReadQuoted reports as a bad \x escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at the start of `line`, advancing past it.
bool ReadQuoted(std::string_view& line, std::string& out, size_t limit, std::string& why) {
  // On success `line` starts just after the closing quote, so the caller can look for '=' or stray
  // text; on failure `line` is left unchanged and `why` holds the reason.
  out.clear();
  if (line.empty() || line.front() != '"') {
    why = "expected a quoted string";
    return false;
  }
  size_t i = 1;
  for (;;) {
    if (i >= line.size()) {
      why = "unterminated string";
      return false;
    }
    char c = line[i++];
    if (c == '"') break;
    if (c == '\\') {
      if (i >= line.size()) {
        why = "unterminated escape";
        return false;
      }
      const char e = line[i++];
      switch (e) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'x': {
          // Both digits are bounds-checked before indexing, so "\x4" at the end of a line fails
          // instead of reading past it.
          const int hi = i < line.size() ? HexDigit(line[i]) : -1;
          const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) {
            why = "bad \\x escape";
            return false;
          }
          c = static_cast<char>(hi << 4 | lo);
          i += 2;
          break;
        }
        default: why = "unknown escape"; return false;
      }
    }
    // The limit counts decoded characters, so "\x41" counts as one, and a string of exactly
    // `limit` characters is accepted.
    if (out.size() >= limit) {
      why = "string too long";
      return false;
    }
    out += c;
  }
  line.remove_prefix(i);
  return true;
}

}  // namespace

// ---- tree -----------------------------------------------------------------

struct RegistryTree::Node {
  // Each child is owned by its map entry, so erasing the entry frees the whole subtree beneath it.
  std::map<std::string, std::unique_ptr<Node>, CaseLess> children;
  std::map<std::string, std::string, CaseLess> values;

  // Recursion depth is bounded by kRegistryMaxDepth, because every node is made by FindOrCreate on
  // a path ValidPath accepted.
  std::unique_ptr<Node> Clone() const {
    auto copy = std::make_unique<Node>();
    copy->values = values;
    for (const auto& [name, child] : children) copy->children.emplace(name, child->Clone());
    return copy;
  }
};

RegistryTree::RegistryTree() : root_(std::make_unique<Node>()) {}
RegistryTree::~RegistryTree() = default;
// A moved-from tree gets a fresh empty root rather than null, so every member that dereferences
// root_ stays usable on it.
RegistryTree::RegistryTree(RegistryTree&& other) noexcept
    : root_(std::exchange(other.root_, std::make_unique<Node>())) {}
RegistryTree& RegistryTree::operator=(RegistryTree&& other) noexcept {
  if (this != &other) root_ = std::exchange(other.root_, std::make_unique<Node>());
  return *this;
}
RegistryTree::RegistryTree(const RegistryTree& other) : root_(other.root_->Clone()) {}
RegistryTree& RegistryTree::operator=(const RegistryTree& other) {
  if (this != &other) root_ = other.root_->Clone();
  return *this;
}

// Splits first, then checks depth and each component, so "a\\b" and "a\" fail on their empty
// component.
bool RegistryTree::ValidPath(std::string_view path) {
  if (path.empty()) return true;
  const auto parts = SplitPath(path);
  if (parts.size() > kRegistryMaxDepth) return false;
  for (const auto part : parts) {
    if (!ValidName(part, false)) return false;
  }
  return true;
}

// Returns null both for an invalid path and for a missing key, so the queries built on it cannot
// tell the two apart.
RegistryTree::Node* RegistryTree::Find(std::string_view path) const {
  if (!ValidPath(path)) return nullptr;
  Node* node = root_.get();
  for (const auto part : SplitPath(path)) {
    const auto it = node->children.find(part);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

// A new key takes its spelling from this path and an existing one keeps its first spelling:
// creating "clsid\A" after "CLSID" adds A under "CLSID".
RegistryTree::Node* RegistryTree::FindOrCreate(std::string_view path) {
  if (!ValidPath(path)) return nullptr;
  Node* node = root_.get();
  for (const auto part : SplitPath(path)) {
    auto it = node->children.find(part);
    if (it == node->children.end()) it = node->children.emplace(std::string(part), std::make_unique<Node>()).first;
    node = it->second.get();
  }
  return node;
}

bool RegistryTree::CreateKey(std::string_view path) { return FindOrCreate(path) != nullptr; }

bool RegistryTree::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool RegistryTree::DeleteKey(std::string_view path) {
  // Splits at the last backslash: "CLSID\{X}" finds parent "CLSID" and erases "{X}" with its
  // subtree, and a single component is looked up under the root; refusing the empty path keeps the
  // root alive.
  if (path.empty() || !ValidPath(path)) return false;
  const size_t slash = path.rfind('\\');
  Node* parent = slash == std::string_view::npos ? root_.get() : Find(path.substr(0, slash));
  if (parent == nullptr) return false;
  const auto it = parent->children.find(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (it == parent->children.end()) return false;
  parent->children.erase(it);
  return true;
}

bool RegistryTree::SetValue(std::string_view path, std::string_view name, std::string_view data) {
  // Limits are checked before FindOrCreate so a refused value creates no key; an existing value is
  // overwritten in place and keeps its name's first spelling.
  if (!ValidName(name, true) || data.size() > kRegistryMaxDataChars) return false;
  Node* node = FindOrCreate(path);
  if (node == nullptr) return false;
  const auto it = node->values.find(name);
  if (it != node->values.end()) {
    it->second.assign(data);
  } else {
    node->values.emplace(std::string(name), std::string(data));
  }
  return true;
}

std::optional<std::string> RegistryTree::GetValue(std::string_view path, std::string_view name) const {
  const Node* node = Find(path);
  if (node == nullptr) return std::nullopt;
  // The default name {} finds the default value, stored under "".
  const auto it = node->values.find(name);
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

bool RegistryTree::DeleteValue(std::string_view path, std::string_view name) {
  Node* node = Find(path);
  if (node == nullptr) return false;
  const auto it = node->values.find(name);
  if (it == node->values.end()) return false;
  node->values.erase(it);
  return true;
}

std::vector<std::string> RegistryTree::SubKeys(std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* node = Find(path)) {
    // Map order makes this case-insensitive order; in ValueNames the default value "" comes first.
    for (const auto& entry : node->children) names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> RegistryTree::ValueNames(std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* node = Find(path)) {
    for (const auto& entry : node->values) names.push_back(entry.first);
  }
  return names;
}

namespace {

// Depth-first, each key before its children and siblings in case-insensitive order, building paths
// from the stored spellings: root, CLSID, {X} visits "CLSID" then "CLSID\{X}".
template <typename NodeT, typename Visit>
void Walk(const NodeT& node, const std::string& path, const Visit& visit) {
  for (const auto& [name, child] : node.children) {
    const std::string childPath = path.empty() ? name : path + '\\' + name;
    visit(childPath, *child);
    Walk(*child, childPath, visit);
  }
}

}  // namespace

std::vector<std::string> RegistryTree::AllKeys() const {
  std::vector<std::string> keys;
  Walk(*root_, {}, [&](const std::string& path, const Node&) { keys.push_back(path); });
  return keys;
}

// A tree holding only empty keys is not empty.
bool RegistryTree::Empty() const { return root_->children.empty() && root_->values.empty(); }

// The text depends only on the stored spellings, values and map order, so the same content always
// gives the same text; operator== and the unchanged-tree check in Update rely on this.
std::string RegistryTree::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  auto writeValues = [&](const Node& node) {
    for (const auto& [name, data] : node.values) {
      if (name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, name);
      }
      out += '=';
      AppendQuoted(out, data);
      out += '\n';
    }
  };
  // Root values go under "[]", which Parse accepts because the empty path is valid and
  // FindOrCreate returns the root for it.
  if (!root_->values.empty()) {
    out += "[]\n";
    writeValues(*root_);
  }
  Walk(*root_, {}, [&](const std::string& path, const Node& node) {
    // Every key gets its own "[path]" line even without values, so empty keys survive a round
    // trip; the blank line before it is skipped by Parse.
    out += '\n';
    out += '[';
    out += path;
    out += "]\n";
    writeValues(node);
  });
  return out;
}

// Any error abandons the whole parse, so no partial tree is ever returned; repeated "[path]" lines
// reopen the same key.
RegistryTree::ParseResult RegistryTree::Parse(std::string_view text) {
  ParseResult result;
  RegistryTree tree;
  Node* current = nullptr;
  size_t lineNumber = 0;
  bool sawHeader = false;
  // lineNumber counts lines read from 1, so the error names the line that failed.
  auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(lineNumber) + ": " + why;
    return std::move(result);
  };
  std::string name;
  std::string data;
  std::string why;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Drops one trailing carriage return so CRLF files parse like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!sawHeader) {
      if (line != kHeader) return fail("not a registry file (expected \"" + std::string(kHeader) + "\")");
      sawHeader = true;
      continue;
    }
    // Nothing is trimmed: a line starting with a space is taken as a value line and fails.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // "[" alone fails here, and ValidPath is checked before FindOrCreate, so current is never
      // null after a key line.
      if (line.size() < 2 || line.back() != ']') return fail("unterminated key line");
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!ValidPath(path)) return fail("invalid key path");
      current = tree.FindOrCreate(path);
      continue;
    }
    if (current == nullptr) return fail("value outside a key");
    // "@" marks the default value; a quoted empty name is refused below, so the default has only
    // this one spelling.
    if (line.front() == '@') {
      name.clear();
      line.remove_prefix(1);
    } else if (!ReadQuoted(line, name, kRegistryMaxNameChars, why)) {
      return fail(why);
    } else if (!ValidName(name, false)) {
      return fail("invalid value name");
    }
    if (line.empty() || line.front() != '=') return fail("expected '='");
    line.remove_prefix(1);
    if (!ReadQuoted(line, data, kRegistryMaxDataChars, why)) return fail(why);
    if (!line.empty()) return fail("text after the value");
    // A repeated value name takes the later data but keeps the name's first spelling, because
    // insert_or_assign does not replace an existing key.
    current->values.insert_or_assign(name, data);
  }
  if (!sawHeader) {
    lineNumber = 1;
    return fail("empty file");
  }
  result.tree = std::move(tree);
  return result;
}

// Trees differing only in the letter case of a stored name compare unequal, although lookups treat
// them alike.
bool operator==(const RegistryTree& a, const RegistryTree& b) { return a.Serialize() == b.Serialize(); }

}  // namespace velo::platform
