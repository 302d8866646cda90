#include "lib/settings_file.h"

#include <random>

#include <windows.h>

namespace zelto::settings_file {
namespace {

struct File {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit File(HANDLE h) : handle(h) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (ok()) ::CloseHandle(handle);
  }
  bool ok() const { return handle != INVALID_HANDLE_VALUE; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file on disk, not a pipe, a console or another device behind a file name.
bool is_disk_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool write_all(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 16));
    if (::WriteFile(handle, text.data(), chunk, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// Where a save lands: a symbolic link is followed to the file it names, so the link stays.
std::filesystem::path final_target(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  // No access is needed to learn the name; the link is followed on open.
  const File file(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return path;
  std::wstring name(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file.handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return path;
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);  // the size asked for, with room for the final NUL
  }
  return path;
}

// Writes into the existing file itself, for a file that may be written in a folder where no
// file may be created or replaced.
void write_in_place(const std::filesystem::path& target, std::string_view text) {
  const File file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok() || !is_disk_file(file.handle)) return;
  if (write_all(file.handle, text)) ::FlushFileBuffers(file.handle);
}

// A name no other save picks: "<target>.tmp-" and twelve random letters and digits.
std::wstring temporary_name(const std::filesystem::path& target, std::random_device& random) {
  constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = target.native();
  for (const char c : kTempMark) name.push_back(static_cast<wchar_t>(c));
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
  for (int i = 0; i < 12; ++i) name.push_back(kAlphabet[pick(random)]);
  return name;
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path) {
  const File file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok() || !is_disk_file(file.handle)) return std::nullopt;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.handle, &size) == 0 ||
      static_cast<unsigned long long>(size.QuadPart) > kMaxBytes) {
    return std::nullopt;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (::ReadFile(file.handle, buf, sizeof buf, &n, nullptr) == 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, n);
    if (bytes.size() > kMaxBytes) return std::nullopt;  // it grew
  }
}

void write(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path target = final_target(path);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    // A folder in the file's place is left alone; a read-only file keeps its content, so the
    // old values come back after a restart.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return;
    const File probe(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    // Denied: the file's access list forbids writing it, the same as read-only. Another
    // process holding it open is no reason to stop here; the replace below tells.
    if (!probe.ok() && ::GetLastError() == ERROR_ACCESS_DENIED) return;
    if (probe.ok() && !is_disk_file(probe.handle)) return;
  }

  remove_stale_temporaries(target);
  std::random_device random;
  std::wstring temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 8 && created == INVALID_HANDLE_VALUE; ++tries) {
    temp = temporary_name(target, random);
    created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (created == INVALID_HANDLE_VALUE) {
    if (exists && ::GetLastError() == ERROR_ACCESS_DENIED) write_in_place(target, text);
    return;
  }
  bool ok = false;
  {
    const File file(created);
    // Flushed before the replace, so a crash leaves either the old file or the whole new one.
    ok = write_all(file.handle, text) && ::FlushFileBuffers(file.handle) != 0;
  }
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    return;
  }
  // The replace keeps the old file's attributes and access list, as the mode is kept on Linux;
  // the attributes go to the new file first as well, for replaces that are only a rename.
  constexpr DWORD kKeptAttributes =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (exists) {
    if ((attributes & kKeptAttributes) != 0) {
      ::SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes);
    }
    // A backup name of our own: a failed replace then leaves every file under a name we know,
    // and no helper file of the system's behind.
    const std::wstring backup = temporary_name(target, random);
    if (::ReplaceFileW(target.c_str(), temp.c_str(), backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
      ::DeleteFileW(backup.c_str());
      return;
    }
    error = ::GetLastError();
    // The old file went to the backup name and the new one could not take its place: the old
    // one goes back, and only if it cannot is the backup kept.
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
        ::MoveFileExW(backup.c_str(), target.c_str(), kMove) != 0) {
      ::DeleteFileW(backup.c_str());
    }
  }
  // No old file, or it went meanwhile.
  if (error == ERROR_FILE_NOT_FOUND) {
    if (::MoveFileExW(temp.c_str(), target.c_str(), kMove) != 0) return;
    error = ::GetLastError();
  }
  ::DeleteFileW(temp.c_str());
  // Allowed to write the file but not to replace it.
  if (exists && error == ERROR_ACCESS_DENIED) write_in_place(target, text);
}

}  // namespace zelto::settings_file
