// velo-host: the container that embeds the control and runs page scripts, and
// the registration tool (the regsvr32 role). See host_options.h for the
// command line and page_host.h for what a page can do.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/control_loader.h"
#include "host/host_options.h"
#include "host/hresult_text.h"
#include "host/html_page.h"
#include "host/page_file.h"
#include "host/page_host.h"
#include "host/password_source.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/ui/desktop.h"

namespace velo::host {
namespace {

// Ends the process when the run outlives its time: a script stuck in a loop
// or a call that never returns cannot be interrupted any other way. sleep()
// notices the deadline itself and ends the page cleanly; this is the backstop
// a little later. Threads: the main thread makes and destroys it; its own
// thread only waits and, at the end, exits.
class Watchdog {
 public:
  explicit Watchdog(uint32_t seconds) { thread_.Start([this, seconds] { Watch(seconds); }, "watchdog"); }
  ~Watchdog() { thread_.Stop(&done_); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(uint32_t seconds) {
    if (done_.Wait((seconds + kWatchdogGraceSeconds) * 1000)) return;
    std::fprintf(stderr, "velo-host: time-out: the run did not end within %u s\n", seconds);
    std::fflush(stderr);
    std::_Exit(kExitTimeout);
  }

  platform::Event done_{platform::Event::Mode::kManualReset};
  platform::Thread thread_;  // last: started once the members it uses exist
};

int RunRegistration(const HostOptions& options) {
  const bool registering = options.mode == HostMode::kRegister;
  const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
  // The library's entry points take no arguments and write the file the
  // environment names, so the machine's registry is chosen the same way.
  if (options.systemRegistry) ::setenv("VELO_REGISTRY", platform::RegistryFile::SystemPath().c_str(), 1);
  // A path with no folder would send dlopen through the system's search;
  // the library named on the command line is the one meant.
  std::filesystem::path library = options.library;
  std::error_code ec;
  if (std::filesystem::exists(library, ec)) library = std::filesystem::absolute(library, ec);
  platform::Module module;
  if (!module.Load(library.string())) {
    std::fprintf(stderr, "velo-host: cannot load %s: %s\n", library.c_str(), module.Error().c_str());
    return kExitScriptError;
  }
  auto* function = module.Function<platform::DllRegisterServerFn>(entry);
  if (function == nullptr) {
    std::fprintf(stderr, "velo-host: %s exports no %s\n", library.c_str(), entry);
    return kExitScriptError;
  }
  const platform::HResult hr = function();
  std::printf("%s in %s (registry %s): %s\n", entry, library.c_str(),
              platform::RegistryFile::DefaultPath().c_str(), HResultText(hr).c_str());
  if (platform::Failed(hr)) {
    std::fprintf(stderr, "velo-host: %s failed with %s\n", entry, HResultText(hr).c_str());
    return kExitScriptError;
  }
  return kExitOk;
}

// Whether a page is HTML rather than a script: by its extension, else by
// its first character.
bool IsHtmlPage(const std::string& fileName, const std::string& source) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".html" || extension == ".htm") return true;
  if (extension == ".js") return false;
  return LooksLikeHtml(source);
}

int RunPage(const HostOptions& options, const std::string& fileName, const std::string& source, bool html) {
  const uint32_t seconds = options.EffectiveTimeoutSeconds();
  const uint32_t deadline = platform::TickCount() + seconds * 1000u;
  Watchdog watchdog(seconds);

  std::string displayProblem;
  auto backend = platform::ui::ChooseBackend(options.headless, &displayProblem);
  const char* display = std::getenv("DISPLAY");
  if (!options.headless && backend == platform::ui::Backend::kHeadless && display != nullptr && *display != '\0') {
    std::fprintf(stderr, "velo-host: the display %s cannot be used (%s); running headless\n", display,
                 displayProblem.empty() ? "no reason given" : displayProblem.c_str());
  }
  if (!platform::ui::InitDesktop(backend) && backend != platform::ui::Backend::kHeadless) {
    std::fprintf(stderr, "velo-host: the desktop did not start; running headless\n");
    backend = platform::ui::Backend::kHeadless;
    platform::ui::InitDesktop(backend);
  }
  int status = kExitOk;
  {
    HostWindow window;
    // A window manager may resize it; the controls follow.
    window.SetResizable(true);
    if (!window.Create(nullptr, {0, 0, options.width, options.height}, "velo-host - " + fileName)) {
      std::fprintf(stderr, "velo-host: cannot create the page window\n");
      return kExitScriptError;
    }
    // A viewer's bars beside a letterboxed picture are black, not a page's white.
    if (options.mode == HostMode::kUrl) window.SetBackground(platform::ui::Rgb(0, 0, 0));
    std::vector<platform::RegistryFile> registries;
    for (auto& path : platform::RegistryFile::LookupPaths()) registries.emplace_back(std::move(path));
    ControlLoader loader{std::move(registries)};
    {
      PageHost page(window, loader, deadline);
      status = html ? page.RunHtml(fileName, source) : page.Run(fileName, source);
    }  // the controls are gone before their libraries and the window
  }
  platform::ui::ShutdownDesktop();
  return status;
}

// Diagnostics are for whoever asks: -v, or VELO_DEBUG set to anything but
// "0" (the control's own log and FFmpeg's notes then show too).
bool DiagnosticsWanted(const HostOptions& options) {
  const char* debug = std::getenv("VELO_DEBUG");
  return options.verbose || (debug != nullptr && *debug != '\0' && std::strcmp(debug, "0") != 0);
}

int Main(int argc, char** argv) {
  // Taken before anything else runs, so that neither the process list nor a
  // child process ever holds the password.
  std::optional<std::string> environmentPassword = TakeEnvironmentPassword();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions parsed = ParseHostOptions(args);
  HidePasswordArguments(argv, parsed.passwordArguments);
  if (!parsed.options) {
    std::fprintf(stderr, "velo-host: %s\n%s", parsed.error.c_str(), HostUsage().c_str());
    return kExitUsage;
  }
  HostOptions options = *parsed.options;
  platform::ShowDiagnostics(DiagnosticsWanted(options));
  switch (options.mode) {
    case HostMode::kHelp:
      std::fputs(HostHelp().c_str(), stdout);
      return kExitOk;
    case HostMode::kVersion:
      std::printf("velo-host %s\n", VELO_VERSION);
      return kExitOk;
    case HostMode::kRegister:
    case HostMode::kUnregister:
      return RunRegistration(options);
    case HostMode::kPage: {
      std::string source;
      std::string error;
      if (!ReadPageFile(options.page, &source, &error)) {
        std::fprintf(stderr, "velo-host: cannot read the page %s: %s\n", options.page.c_str(), error.c_str());
        return kExitUsage;
      }
      return RunPage(options, options.page, source, IsHtmlPage(options.page, source));
    }
    case HostMode::kUrl: {
      std::string error;
      if (!ResolvePasswords(options.cameras, SystemPasswordSources(std::move(environmentPassword)), &error)) {
        std::fprintf(stderr, "velo-host: %s\n", error.c_str());
        return kExitUsage;
      }
      // Snapshots (the `s` key) go into the folder velo-host was started in.
      std::error_code ec;
      const std::filesystem::path here = std::filesystem::current_path(ec);
      return RunPage(options, "watch",
                     WatchPage(options.cameras, options.grid, options.width, options.height, options.once,
                               ec ? std::string(".") : here.string()),
                     false);
    }
  }
  return kExitUsage;
}

}  // namespace
}  // namespace velo::host

int main(int argc, char** argv) { return velo::host::Main(argc, argv); }
