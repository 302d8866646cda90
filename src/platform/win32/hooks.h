#pragma once

// What the shell hands to the rest of the system and cannot take back: the opener's launch and
// the messages it shows the user. The shell's own tests put observers in their place.

#include <filesystem>
#include <string>

namespace zelto::platform::win32 {

struct Hooks {
  // Hands `uri` to the user's default handler; true when the system took it.
  bool (*launch)(const std::wstring& uri);
  // Shows the user a message and waits until it is read.
  void (*tell_user)(const std::wstring& title, const std::wstring& text);
};

Hooks& hooks();

// The program's own file.
std::filesystem::path program_file();

}  // namespace zelto::platform::win32
