/*
 * Converts between UTF-8 and UTF-16 with the Win32 conversion calls, each in two passes: the first
 * measures the output, the second fills a string of exactly that length. Empty input, input too
 * long for the int length, or text the call cannot convert gives an empty string.
 */
#include "platform/win32_text.h"

#include <windows.h>

namespace velo::platform::win32 {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  // The lengths of outside text are bounded by int (the interface's type).
  if (text.size() > static_cast<size_t>(INT32_MAX / 2)) return {};
  const int size = static_cast<int>(text.size());
  // With an explicit length and no null terminator in the input, the count excludes any
  // terminator.
  const int wanted = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wanted <= 0) return {};
  std::wstring out(static_cast<size_t>(wanted), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wanted);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<size_t>(INT32_MAX / 4)) return {};
  const int size = static_cast<int>(text.size());
  const int wanted = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (wanted <= 0) return {};
  std::string out(static_cast<size_t>(wanted), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), wanted, nullptr, nullptr);
  return out;
}

std::string ErrorText(uint32_t error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, length));
  // The system allocated the buffer, so it is released with LocalFree.
  if (buffer != nullptr) ::LocalFree(buffer);
  const size_t end = text.find_last_not_of("\r\n .");
  // For "Text.\r\n", end points at 't' and the result is "Text". If every character is trimmed,
  // end is npos and the text becomes empty, so "error N" is returned.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace velo::platform::win32
