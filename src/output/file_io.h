// Whole-file writes and the seed folder: a file is either replaced by its
// complete new content or left exactly as it was. Paths are UTF-8 on every
// system; on Windows they reach the wide (W) file functions through UTF-16.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace qvod {

// The length of the temporary file's name that WriteFileWhole makes beside
// its target (".qvod-" 12 hex digits ".tmp"). A name rule that bounds path
// lengths must leave room for it.
inline constexpr std::size_t kTemporaryNameLength = 22;

// How far a whole-file write goes before it gives the file its name.
enum class Durability {
  // Flushed to the disk first (fsync, FlushFileBuffers; on Windows the rename
  // written through): after a power cut or a crash of the system the name
  // holds the old content or the new, whole.
  kFlushed,
  // Left in the system's cache: every reader sees the old content or the new,
  // whole, whatever happens to the program, but a power cut soon after may
  // leave the name with no content. It spares a trip to the disk per file,
  // which is most of the time of a file of a few hundred bytes.
  kCached,
};

// Writes bytes as the whole content of path (a UTF-8 file-system path). The
// bytes go to a new temporary file in the same folder, which is then renamed
// over path (after a flush with Durability::kFlushed): no reader ever finds
// the file half written. Returns false on any failure; an earlier file at path
// then stays as it was and no temporary file remains.
bool WriteFileWhole(const std::string& path, std::string_view bytes,
                    Durability durability = Durability::kFlushed);

// Returns the bytes of in, reading at most limit + 1 of them, so that a
// caller can tell a text longer than limit without reading it all. Returns
// nothing when reading fails.
std::optional<std::string> ReadUpTo(std::istream& in, std::size_t limit);

// ReadUpTo of the file at path (UTF-8); nothing when it cannot be opened.
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t limit);

// Creates the folder path (UTF-8), one level deep. Returns true when the
// folder exists afterwards, whether made now or before.
bool CreateFolder(const std::string& path);

}  // namespace qvod
