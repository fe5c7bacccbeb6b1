#include "output/seed_files.h"

#include <memory>
#include <string>

#include "core/controls.h"
#include "core/services.h"
#include "core/workers.h"
#include "output/file_io.h"
#include "platform/codepage.h"
#include "platform/gbk_text.h"

namespace qvod {
namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<qsed version=\"5.0.77.0\"><entry><ref href=\"";
constexpr std::string_view kTrailer = "\"/></entry></qsed>";
static_assert(kHeader.size() == 83 && kTrailer.size() == 18);

constexpr std::string_view kLineBreak = "\r\n";

// 信息：
constexpr char kInformationCaption[] = "\xD0\xC5\xCF\xA2\xA3\xBA";
// 使用需知
constexpr char kNoticeCaption[] = "\xCA\xB9\xD3\xC3\xD0\xE8\xD6\xAA";
// 种子文件名不允许存在两个点或者没有点，|超级战舰.预告片.rmvb|或|超级战舰rmvb|
// CR LF 为了确保转换质量，如有上述情况请使用批量更名功能！
constexpr char kNotice[] =
    "\xD6\xD6\xD7\xD3\xCE\xC4\xBC\xFE\xC3\xFB\xB2\xBB\xD4\xCA\xD0\xED\xB4\xE6\xD4\xDA\xC1\xBD"
    "\xB8\xF6\xB5\xE3\xBB\xF2\xD5\xDF\xC3\xBB\xD3\xD0\xB5\xE3\xA3\xAC|"
    "\xB3\xAC\xBC\xB6\xD5\xBD\xBD\xA2.\xD4\xA4\xB8\xE6\xC6\xAC.rmvb"
    "|\xBB\xF2|\xB3\xAC\xBC\xB6\xD5\xBD\xBD\xA2rmvb|"
    "\r\n"
    "\xCE\xAA\xC1\xCB\xC8\xB7\xB1\xA3\xD7\xAA\xBB\xBB\xD6\xCA\xC1\xBF\xA3\xAC\xC8\xE7\xD3\xD0"
    "\xC9\xCF\xCA\xF6\xC7\xE9\xBF\xF6\xC7\xEB\xCA\xB9\xD3\xC3\xC5\xFA\xC1\xBF\xB8\xFC\xC3\xFB"
    "\xB9\xA6\xC4\xDC\xA3\xA1";
// 没有任何种子文件
constexpr char kNoSeedFiles[] = "\xC3\xBB\xD3\xD0\xC8\xCE\xBA\xCE\xD6\xD6\xD7\xD3\xCE\xC4\xBC\xFE";
// 请选择正确的种子文件！
constexpr char kChooseProperSeedFiles[] =
    "\xC7\xEB\xD1\xA1\xD4\xF1\xD5\xFD\xC8\xB7\xB5\xC4\xD6\xD6\xD7\xD3\xCE\xC4\xBC\xFE\xA3\xA1";

}  // namespace

std::vector<std::string> SplitText(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) {
    return pieces;
  }
  if (delimiter.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = platform::FindAtCharStart(text, delimiter, false, start);
    if (at == std::string_view::npos) {
      break;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  if (start < text.size()) {
    pieces.emplace_back(text.substr(start));
  }
  return pieces;
}

int CollectNames(std::string_view text, std::string_view delimiter, std::string_view marker,
                 std::vector<std::string>& names, bool case_insensitive,
                 std::int32_t maximum_length, std::string_view prefix, std::string_view suffix,
                 bool delimiter_in_front, bool marker_behind) {
  names.clear();
  const std::vector<std::string> pieces = SplitText(text, delimiter);
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const std::string& piece = pieces[k];
    const std::size_t at = platform::FindAtCharStart(piece, marker, case_insensitive);
    if (at == std::string_view::npos) {
      continue;
    }
    // A negative maximum is "not 0" too, and no name is shorter than it.
    if (maximum_length != 0 &&
        (maximum_length < 0 || at > static_cast<std::size_t>(maximum_length))) {
      continue;
    }
    std::string entry;
    if (delimiter_in_front) {
      entry.append(delimiter);
    }
    entry.append(prefix).append(piece, 0, at).append(suffix);
    if (marker_behind) {
      entry.append(marker);
    }
    names.push_back(std::move(entry));
  }
  return static_cast<int>(names.size());
}

std::string SeedFileContent(std::string_view link_line) {
  std::string content;
  content.reserve(kHeader.size() + link_line.size() + kTrailer.size());
  content.append(kHeader).append(link_line).append(kTrailer);
  return content;
}

namespace {

// The seed files of one text: name i with link line i.
struct SeedBatch {
  std::vector<std::string> lines;
  std::vector<std::string> names;
};

SeedBatch PlanSeedFiles(std::string_view text) {
  SeedBatch batch;
  batch.lines = SplitText(text, kLineBreak);
  CollectNames(text, "|", ".", batch.names);
  return batch;
}

// Writes the batch's files into folder. Each is whole, but not flushed one by
// one: a seed file is made again from the list with one click, while a trip
// to the disk per file would take seconds for a long list.
void WriteBatch(const std::string& folder, const SeedBatch& batch, SeedReport& report) {
  report.names = static_cast<int>(batch.names.size());
  for (std::size_t i = 0; i < batch.names.size(); ++i) {
    // A name without a line of its own gets no file.
    const std::optional<std::string> path = SeedFilePath(folder, batch.names[i]);
    if (i < batch.lines.size() && path &&
        WriteFileWhole(*path, SeedFileContent(batch.lines[i]), Durability::kCached)) {
      ++report.written;
    } else {
      report.skipped.push_back(batch.names[i]);
    }
  }
}

}  // namespace

SeedReport WriteSeedFilesTo(const std::string& folder, std::string_view text) {
  SeedReport report;
  CreateFolder(folder);
  WriteBatch(folder, PlanSeedFiles(text), report);
  return report;
}

void WriteSeedFiles() {
  const std::shared_ptr<Services> services = GetServices();
  if (services->ShowMessage(kNotice, kNoticeCaption, MessageStyle::kYesNo) != MessageAnswer::kYes) {
    return;
  }
  const std::string text = GetControls()->Text(Control::kResultBox);
  if (text.empty()) {
    services->ShowMessage(kNoSeedFiles, kInformationCaption, MessageStyle::kInformationOk);
    return;
  }
  // Without a desktop directory the folder would fall to the file-system root;
  // nothing is written instead.
  const std::string desktop = services->DesktopDirectory();
  if (desktop.empty()) {
    return;
  }
  std::string folder = desktop + "/" + platform::GbkToUtf8(kSeedFolderName);
  CreateFolder(folder);
  SeedBatch batch = PlanSeedFiles(text);
  if (batch.names.empty()) {
    services->ShowMessage(kChooseProperSeedFiles, kInformationCaption, MessageStyle::kOk);
    return;
  }
  // A long list takes a while to write: a worker writes the files and then
  // opens the folder, while the window's thread goes on at once.
  StartWorkerOn([folder = std::move(folder), batch = std::move(batch), services] {
    AutomationScope scope;  // the shell's "explore" may use COM
    SeedReport report;
    WriteBatch(folder, batch, report);
    services->OpenFolder(folder);
  });
}

}  // namespace qvod
