#include <climits>
#include <string>

#include "output/seed_files.h"
#include "platform/codepage.h"

namespace qvod {

std::optional<std::string> SeedFilePath(const std::string& folder, std::string_view gbk_name) {
  std::string file_name = platform::GbkToUtf8(gbk_name);
  file_name.append(kSeedExtension);
  // The name comes from a web page: it must never reach outside the folder.
  if (file_name.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      file_name == "." || file_name == ".." || file_name.size() > NAME_MAX) {
    return std::nullopt;
  }
  return folder + "/" + file_name;
}

}  // namespace qvod
