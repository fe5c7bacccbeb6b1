// Whole-file writes and the seed folder: a file is either replaced by its
// complete new content or left exactly as it was. Paths are UTF-8 on every
// system; on Windows they reach the wide (W) file functions through UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvod {

// The length of the temporary file's name that WriteFileWhole makes beside
// its target (".qvod-" 12 hex digits ".tmp"). A name rule that bounds path
// lengths must leave room for it.
inline constexpr std::size_t kTemporaryNameLength = 22;

// Writes bytes as the whole content of path (a UTF-8 file-system path). The
// bytes go to a new temporary file in the same folder, are flushed to disk and
// the temporary file is then renamed over path. Returns false on any failure;
// an earlier file at path then stays as it was and no temporary file remains.
bool WriteFileWhole(const std::string& path, std::string_view bytes);

// Creates the folder path (UTF-8), one level deep. Returns true when the
// folder exists afterwards, whether made now or before.
bool CreateFolder(const std::string& path);

}  // namespace qvod
