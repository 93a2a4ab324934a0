#include "host/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/limits.h"

namespace velo::host {

bool ResolvePasswords(std::vector<WatchedCamera>& cameras, const PasswordSources& sources, std::string* error) {
  for (WatchedCamera& camera : cameras) {
    if (camera.pass) continue;
    if (camera.passFile) {
      std::string why;
      std::optional<std::string> pass = sources.readFile ? sources.readFile(*camera.passFile, &why) : std::nullopt;
      if (!pass) {
        *error = "cannot read the password file " + *camera.passFile + (why.empty() ? "" : ": " + why);
        return false;
      }
      camera.pass = std::move(pass);
      continue;
    }
    if (!camera.user) continue;
    if (sources.environment) {
      camera.pass = sources.environment;
    } else if (sources.prompt) {
      camera.pass = sources.prompt("Password for " + *camera.user + " at " + RedactUrl(camera.url) + ": ");
    }
  }
  return true;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// A first line longer than this cannot be a password the control takes.
constexpr size_t kMaxPasswordBytes = limits::kMaxPageStringBytes;

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // Up to the first line's end, and never more than a password can be:
  // a pipe or a large file is not read to its end.
  std::string text;
  char buffer[4096];
  while (text.find('\n') == std::string::npos && text.size() <= kMaxPasswordBytes + 1) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  std::string line = FirstLine(text);
  if (line.size() > kMaxPasswordBytes) {
    *error = "its first line is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
    return std::nullopt;
  }
  return line;
}

// The terminal's settings while echo is off, put back by a signal that ends
// the process in the middle of the prompt (tcsetattr is safe in a handler).
termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

void RestoreEchoAndDie(int signal) {
  if (g_echoOff != 0) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::optional<std::string> PromptWithoutEcho(const std::string& prompt) {
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return std::nullopt;
  termios quiet = g_savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  const auto previousInt = std::signal(SIGINT, RestoreEchoAndDie);
  const auto previousTerm = std::signal(SIGTERM, RestoreEchoAndDie);
  g_echoOff = 1;
  // Echo goes off before the prompt shows: what is typed after it is never
  // echoed (and what was typed before is dropped, not taken as the answer).
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool ended = false;
  for (char c = 0; line.size() <= kMaxPasswordBytes;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  g_echoOff = 0;
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  std::fputc('\n', stderr);
  if (line.size() > kMaxPasswordBytes) return std::nullopt;
  // End of input without a line: the person gave nothing.
  if (!ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

PasswordSources SystemPasswordSources(std::optional<std::string> environment) {
  return {ReadPasswordFile, std::move(environment), PromptWithoutEcho};
}

std::optional<std::string> TakeEnvironmentPassword() {
  char* value = std::getenv("VELO_PASS");
  if (value == nullptr) return std::nullopt;
  std::string password(value);
  std::memset(value, 0, password.size());
  ::unsetenv("VELO_PASS");
  return password;
}

void HidePasswordArguments(char** argv, const std::vector<size_t>& indexes) {
  for (const size_t index : indexes) {
    char* value = argv[index + 1];
    const size_t length = std::strlen(value);
    if (length == 0) continue;
    value[0] = '*';
    std::memset(value + 1, 0, length - 1);
  }
}

}  // namespace velo::host
