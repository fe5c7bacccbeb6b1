#include <filesystem>
#include <fstream>

#include "output/file_io.h"

namespace qvod {

std::optional<std::string> ReadUpTo(std::istream& in, std::size_t limit) {
  std::string bytes;
  char block[65536];
  while (bytes.size() <= limit && in.read(block, sizeof block).gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    return std::nullopt;
  }
  if (bytes.size() > limit + 1) {
    bytes.resize(limit + 1);
  }
  return bytes;
}

std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t limit) {
  // The path goes to the system as UTF-8 here and through UTF-16 on Windows.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return ReadUpTo(in, limit);
}

}  // namespace qvod
