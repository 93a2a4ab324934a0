#pragma once
// Where a watched camera's password comes from when it is kept off the
// command line, whose arguments every user of the machine can read in the
// process list: a file (--pass-file), the environment (VELO_PASS, which only
// the process's owner can read) or a prompt on the terminal without echo.
//
// ResolvePasswords decides from which, over injected sources (testable
// without files, environment or terminal); the rest are the system's
// sources, and the steps that take a password given on the command line or
// in the environment out of what the process list shows.
//
// Threads: the main thread, before any other starts.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_options.h"

namespace velo::host {

struct PasswordSources {
  // The password a file holds (its first line); nullopt with `error` set
  // when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path, std::string* error)> readFile;
  // VELO_PASS, when it was set.
  std::optional<std::string> environment;
  // Asks a person for a password without echo; nullopt when there is no
  // terminal to ask on (or the person gave none).
  std::function<std::optional<std::string>(const std::string& prompt)> prompt;
};

// Gives each camera its password: --pass as given; else --pass-file's; else,
// for a camera with a user name, VELO_PASS, else the prompt (once per
// camera, naming the user and the camera's address without credentials).
// A camera with neither user nor password gets none. False, with `error`
// set, when a password file cannot be read.
bool ResolvePasswords(std::vector<WatchedCamera>& cameras, const PasswordSources& sources, std::string* error);

// The password in a password file's text: its first line, without the line
// end ("\n" or "\r\n").
std::string FirstLine(const std::string& text);

// The system's sources: a file read up to the page-string bound, the
// environment as TakeEnvironmentPassword left it, and the terminal on
// standard input.
PasswordSources SystemPasswordSources(std::optional<std::string> environment);

// VELO_PASS's value, wiped from this process's environment block (which the
// process list shows to its owner) and removed from what child processes
// inherit. nullopt when it is not set.
std::optional<std::string> TakeEnvironmentPassword();

// Overwrites the passwords given with --pass in the process's own argument
// block (what the process list shows) once they have been read: the first
// character becomes '*', the rest zero bytes. `argv` as main received it;
// `indexes` as ParsedOptions::passwordArguments counts them (without the
// program's name).
void HidePasswordArguments(char** argv, const std::vector<size_t>& indexes);

}  // namespace velo::host
