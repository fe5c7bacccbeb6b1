#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <type_traits>

#include "output/file_io.h"
#include "output/wide_path_win32.h"
#include "platform/codepage.h"
#include "platform/wide_string_win32.h"

namespace qvod {
namespace {

// Returns the folder part of path with its trailing separator, or "" for a
// bare name. Both "/" and "\" separate: the core joins with "/", the system's
// own paths use "\".
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in DWORDs; a large text goes in blocks.
    const DWORD block = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), block, &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Creates a new file next to the target, never one that exists (CREATE_NEW),
// opened without sharing so that nothing else writes into it meanwhile. The
// name's ".tmp" ending can never be mistaken for a seed file.
HANDLE CreateTemporary(const std::wstring& folder, std::wstring& temporary_path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Nothing to destroy at the thread's end (see platform/threads.h).
  static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, sizeof name / sizeof name[0], L".qvod-%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    static_assert(sizeof ".qvod-000000000000.tmp" - 1 == kTemporaryNameLength);
    temporary_path = folder + name;
    const HANDLE file = ::CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
      return file;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool IsStrayBytePair(std::wstring_view text, std::size_t i) {
  return i + 1 < text.size() && platform::StrayByteOf(text[i], text[i + 1]) >= 0x80;
}

std::optional<std::wstring> WidePath(std::string_view utf8) {
  std::optional<std::wstring> wide = platform::ValidUtf8ToWide(utf8);
  for (std::size_t i = 0; wide && i < wide->size(); ++i) {
    if ((*wide)[i] == L'\0' || IsStrayBytePair(*wide, i)) {
      return std::nullopt;
    }
  }
  return wide;
}

bool WriteFileWhole(const std::string& path, std::string_view bytes, Durability durability) {
  const std::optional<std::wstring> target = WidePath(path);
  if (!target || target->empty() || target->back() == L'/' || target->back() == L'\\') {
    return false;
  }
  std::wstring temporary_path;
  const HANDLE file = CreateTemporary(FolderOf(*target), temporary_path);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The rename replaces the target in one step, so no reader sees a part of
  // the new content. Flushed before it, and the rename written through, the
  // new content is on the disk before the new name is: after a crash the
  // target holds either the old or the new content, never a partial file.
  const bool flushed = durability == Durability::kFlushed;
  bool ok = WriteAll(file, bytes) && (!flushed || ::FlushFileBuffers(file));
  ok = ::CloseHandle(file) && ok;
  const DWORD move = MOVEFILE_REPLACE_EXISTING | (flushed ? MOVEFILE_WRITE_THROUGH : 0);
  if (ok && ::MoveFileExW(temporary_path.c_str(), target->c_str(), move)) {
    return true;
  }
  ::DeleteFileW(temporary_path.c_str());
  return false;
}

bool CreateFolder(const std::string& path) {
  const std::optional<std::wstring> folder = WidePath(path);
  if (!folder || folder->empty()) {
    return false;
  }
  if (::CreateDirectoryW(folder->c_str(), nullptr)) {
    return true;
  }
  const DWORD attributes = ::GetFileAttributesW(folder->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qvod
