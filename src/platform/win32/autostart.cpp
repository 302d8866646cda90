/*
 * Keeps a program's start-at-login entry in the current user's Run registry key and reads back
 * whether it will take effect. The command line is built first, with the program path and
 * arguments quoted so that they split back into the same pieces, and is then written as a string
 * value. Windows holds a separate disabled mark under the same value name, so writing and removing
 * both clear that mark, and the query consults both keys.
 */
#include "platform/win32/autostart.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace zelto::platform::win32 {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Gives the system's text for a status without its trailing line breaks, or "error 5" for status 5
// when the system has no text. The system allocates the buffer, which is why the address of `text`
// is passed and LocalFree releases it.
std::string describe(LSTATUS status) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(status);
  if (text) {
    std::wstring wide(text);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    if (!wide.empty()) message = narrow(wide);
  }
  return message;
}

// Task Manager's mark for the value; a value it never touched is allowed.
Result<void> clear_approval(std::wstring_view name) {
  // The registry call needs a terminated string, which a view does not promise.
  const std::wstring value(name);
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, value.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return fail("cannot clear the start-at-login entry's disabled mark: " + describe(status));
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  quoted += L'"';
  return quoted;
}

std::wstring run_command(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  // Always quoted: a path with a space would otherwise start another program of that prefix.
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) command += L" " + quote_argument(widen(argument));
  return command;
}

// Only the lowest bit of the first byte decides: 2 is allowed, 3 is not, and so is no data at all.
bool approved(const std::vector<std::uint8_t>& data) {
  return data.empty() || (data[0] & 1) == 0;
}

Result<void> write_run_value(std::wstring_view name, const std::wstring& command) {
  const std::wstring value(name);
  // The size is in bytes and includes the terminator: a two-character command takes 6.
  const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), REG_SZ, command.c_str(), bytes);
  if (status != ERROR_SUCCESS) {
    return fail("cannot write the start-at-login entry: " + describe(status));
  }
  // Asked for now, it starts, whatever Task Manager was told before.
  return clear_approval(name);
}

Result<void> remove_run_value(std::wstring_view name) {
  const std::wstring value(name);
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str());
  // An entry that is already gone counts as removed, so a repeated call succeeds.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return fail("cannot remove the start-at-login entry: " + describe(status));
  }
  return clear_approval(name);
}

std::optional<bool> run_value_registered(std::wstring_view name) {
  const std::wstring value(name);
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer, this asks only for the size.
  LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(),
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return std::nullopt;
  // The terminator alone: a value that starts nothing.
  if (size <= sizeof(wchar_t)) return false;

  std::vector<std::uint8_t> mark(64);
  size = static_cast<DWORD>(mark.size());
  status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, value.c_str(), RRF_RT_REG_BINARY, nullptr,
                        mark.data(), &size);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return std::nullopt;
  // Cut to the bytes actually read, so an empty mark reaches `approved` as empty.
  mark.resize(size);
  return approved(mark);
}

}  // namespace zelto::platform::win32
