// What tests/windows/installer/run needs done on the Windows side:
//   helper shortcut LINK TARGET  exits with 0 when the shell link LINK starts TARGET (compared as
//                                Windows compares paths, without regard to case), else prints
//                                what it starts and exits with 1
//   helper hold FILE             keeps FILE open as a running program keeps its own file (others
//                                may read it, not write or delete it), prints "held" and lets go
//                                when standard input ends
//   helper run COMMAND-LINE      runs COMMAND-LINE exactly as given, waits, exits with its code;
//                                for the uninstaller's "_?=" argument, which must not be quoted
//                                although the path in it has spaces
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void print_utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                      nullptr, nullptr);
  // Bytes as they are: the test reads them through a pipe, not a console.
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

int shortcut(const wchar_t* link_path, const wchar_t* expected) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  wchar_t target[MAX_PATH] = L"";
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link));
  if (SUCCEEDED(result)) {
    result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  }
  if (SUCCEEDED(result)) result = file->Load(link_path, STGM_READ);
  if (SUCCEEDED(result)) result = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  if (FAILED(result)) {
    std::fprintf(stderr, "cannot read the shortcut (0x%08lx)\n",
                 static_cast<unsigned long>(result));
    return 1;
  }
  if (CompareStringOrdinal(target, -1, expected, -1, TRUE) != CSTR_EQUAL) {
    print_utf8(L"the shortcut starts " + std::wstring(target) + L"\n");
    return 1;
  }
  return 0;
}

int hold(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the file (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
         read > 0) {
  }
  CloseHandle(file);
  return 0;
}

int run(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start it (error %lu)\n", GetLastError());
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring_view verb = count > 1 ? args[1] : L"";
  if (verb == L"shortcut" && count == 4) return shortcut(args[2], args[3]);
  if (verb == L"hold" && count == 3) return hold(args[2]);
  if (verb == L"run" && count == 3) return run(args[2]);
  std::fputs("usage: helper shortcut LINK TARGET | hold FILE | run COMMAND-LINE\n", stderr);
  return 2;
}
