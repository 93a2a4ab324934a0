#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/file.h"

namespace velo::platform {

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

// ---- file -----------------------------------------------------------------

RegistryFile::RegistryFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path RegistryFile::DefaultPath() {
  if (const char* explicitPath = std::getenv("VELO_REGISTRY"); explicitPath != nullptr && *explicitPath != '\0') {
    return explicitPath;
  }
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : "/";
    }
    config = std::filesystem::path(home) / ".config";
  }
  return config / "velo" / "registry";
}

std::filesystem::path RegistryFile::SystemPath() { return kSystemRegistryPath; }

std::vector<std::filesystem::path> RegistryFile::LookupPaths() {
  if (const char* explicitPath = std::getenv("VELO_REGISTRY"); explicitPath != nullptr && *explicitPath != '\0') {
    return {explicitPath};
  }
  return {DefaultPath(), SystemPath()};
}

std::optional<RegistryTree> RegistryFile::Load(std::string* error) const {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  // The registry names the libraries that get loaded into every page's
  // process: a file that another user could rewrite would let them run
  // their code as ours.
  if (OthersCanChange(path_, &why)) {
    why = "refusing the registry: " + why;
    return std::nullopt;
  }
  // A FIFO or a device under the name is refused without blocking on it.
  FileHandle file = OpenRegularFileForReading(path_);
  if (!file.valid()) {
    if (errno == ENOENT) return RegistryTree();
    why = errno == EINVAL ? path_.string() + " is not a regular file" : ErrnoText("cannot open", path_);
    return std::nullopt;
  }
  // Read up to the limit, whatever size the file claims: it may change or lie.
  std::string text;
  if (!ReadWhole(file, kRegistryMaxFileBytes, &text)) {
    why = errno == EFBIG ? path_.string() + " is larger than " + std::to_string(kRegistryMaxFileBytes) + " bytes"
                         : ErrnoText("cannot read", path_);
    return std::nullopt;
  }
  auto parsed = RegistryTree::Parse(text);
  if (!parsed.tree) {
    why = path_.string() + ": malformed registry, " + parsed.error;
    return std::nullopt;
  }
  return std::move(parsed.tree);
}

namespace {

// Waits for the exclusive lock, bounded so that a process stuck while holding
// it cannot hang everyone else.
bool LockExclusive(int fd) {
  constexpr uint32_t kLockWaitMs = 10000;
  const uint32_t start = TickCount();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (TickDiff(TickCount(), start) >= kLockWaitMs) {
      errno = EWOULDBLOCK;
      return false;
    }
    SleepMs(5);
  }
}

}  // namespace

bool RegistryFile::Update(const Change& change, std::string* error) const {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();

  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) {
    why = "cannot create " + path_.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The lock lives on a file of its own: the registry file itself is replaced
  // by every update, and a lock on a replaced file would protect nothing.
  const std::filesystem::path lockPath = path_.string() + ".lock";
  FileHandle lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!lock.valid()) {
    why = ErrnoText("cannot open", lockPath);
    return false;
  }
  if (!LockExclusive(lock.get())) {
    why = ErrnoText("cannot lock", lockPath);
    return false;
  }

  auto tree = Load(&why);
  if (!tree) return false;  // a malformed file is left as it is for a person to look at
  const std::string before = tree->Serialize();
  if (!change(*tree, &why)) return false;

  const std::string text = tree->Serialize();
  if (text == before) return true;  // nothing changed: no rewrite, no new file
  if (text.size() > kRegistryMaxFileBytes) {
    why = "registry would exceed " + std::to_string(kRegistryMaxFileBytes) + " bytes";
    return false;
  }
  ReplacingFile replacement(path_);
  if (replacement.Stream() == nullptr) {
    why = ErrnoText("cannot create a new registry beside", path_);
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), replacement.Stream()) != text.size() || !replacement.Commit(true)) {
    why = ErrnoText("cannot replace", path_);
    return false;
  }
  return true;
}

}  // namespace velo::platform
