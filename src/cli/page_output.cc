#include "cli/page_output.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "cli/cli_console.h"
#include "cli/json_lines.h"
#include "platform/codepage.h"

namespace qvod {
namespace {

// Returns gbk in UTF-8 with its CR LF line ends made LF. A block of the result
// box converts on its own as it would within the whole box: it begins a line.
std::string Utf8Lines(std::string_view gbk) {
  std::string utf8 = platform::GbkToUtf8(gbk);
  // CR LF becomes LF in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      continue;
    }
    utf8[kept++] = utf8[i];
  }
  utf8.resize(kept);
  return utf8;
}

// Calls each(line, index) for every line of box (its CR LF included), with
// index 1 for the first line.
template <typename Each>
void ForEachLine(const ResultBlocks& box, Each each) {
  int index = 0;
  for (const std::string& block : box) {
    std::string_view rest = block;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::size_t length = end == std::string_view::npos ? rest.size() : end + 2;
      each(rest.substr(0, length), ++index);
      rest.remove_prefix(length);
    }
  }
}

std::size_t CountLines(const ResultBlocks& box) {
  std::size_t lines = 0;
  ForEachLine(box, [&](std::string_view, int) { ++lines; });
  return lines;
}

// Output is written in blocks of this size at most.
constexpr std::size_t kBlock = 1 << 20;

}  // namespace

std::size_t PageWriter::WriteLinks(const PageEntry& entry, PageResult& result) {
  if (options_.format == Format::kRaw) {
    // A console shows the GBK bytes as text; anything else gets them as they are.
    if (auto* console = dynamic_cast<ConsoleText*>(out_.rdbuf())) {
      console->SetGbk(true);
    }
  }
  std::size_t written = 0;
  if (!options_.unique && options_.format != Format::kJsonl) {
    // The common case goes block by block: a few large writes.
    written = CountLines(result.box);
    for (const std::string& block : result.box) {
      Write(block);
      Keep(block);
    }
  } else {
    std::string kept;    // the page's lines that are written, GBK
    std::string buffer;  // output not yet written
    ForEachLine(result.box, [&](std::string_view line, int index) {
      if (options_.unique && !FirstTime(line)) {
        return;
      }
      ++written;
      kept.append(line);
      if (options_.format == Format::kJsonl) {
        AppendLinkJson(buffer, entry.label, result.channel, index, line);
        if (buffer.size() >= kBlock) {
          out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          buffer.clear();
        }
      }
    });
    if (options_.format == Format::kJsonl) {
      out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    } else {
      Write(kept);
    }
    Keep(kept);
  }
  out_.flush();
  return written;
}

void PageWriter::WriteFailure(const PageEntry& entry, const PageResult& result) {
  if (options_.format == Format::kJsonl) {
    std::string json;
    AppendErrorJson(json, entry.label, result.word, result.reason);
    out_.write(json.data(), static_cast<std::streamsize>(json.size()));
    out_.flush();
  }
}

void PageWriter::Write(std::string_view gbk) {
  if (options_.format == Format::kRaw) {
    out_.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
  } else {
    const std::string lines = Utf8Lines(gbk);
    out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  }
}

void PageWriter::Keep(std::string_view gbk) {
  if (!options_.save_file.empty() || !options_.seeds_dir.empty()) {
    kept_.append(gbk);
  }
}

bool PageWriter::FirstTime(std::string_view line) {
  std::string key;
  if (const std::optional<LinkFields> fields = SplitLinkLine(line)) {
    key.append(fields->size).append(1, '\0').append(fields->hash).append(1, '\0');
    key.append(fields->name);
  } else {
    key.assign(line);
  }
  return seen_.insert(std::move(key)).second;
}

void Progress::PageDone(std::size_t links, const PageResult& result) {
  ++done_;
  links_ += links;
  if (result.channel == 0) {
    ++failures_by_word_[result.word];
  }
}

void Progress::Show(std::size_t complete) {
  const auto now = std::chrono::steady_clock::now();
  if (!shown_ || now - last_shown_ < std::chrono::milliseconds(100)) {
    return;
  }
  last_shown_ = now;
  const double seconds = Seconds();
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f",
                seconds > 0 ? static_cast<double>(complete) / seconds : 0.0);
  std::string line = std::to_string(complete) + "/" + std::to_string(total_) + " pages, " +
                     std::to_string(links_) + " links, " + std::to_string(Failures()) +
                     " failed, " + rate + " pages/s";
  // Blanks cover the rest of a longer line shown before.
  const std::size_t length = line.size();
  if (length < shown_length_) {
    line.append(shown_length_ - length, ' ');
  }
  shown_length_ = length;
  err_ << '\r' << line << std::flush;
}

void Progress::Clear() {
  if (shown_ && shown_length_ > 0) {
    err_ << '\r' << std::string(shown_length_, ' ') << '\r' << std::flush;
    shown_length_ = 0;
  }
}

std::string Progress::Summary(bool stopped) const {
  std::string text = stopped ? std::to_string(done_) + " of " + std::to_string(total_) + " pages"
                             : std::to_string(total_) + " pages";
  text +=
      ", " + std::to_string(links_) + " links, " + std::to_string(Failures()) + " without links";
  if (!failures_by_word_.empty()) {
    text += " (";
    for (auto it = failures_by_word_.begin(); it != failures_by_word_.end(); ++it) {
      text += (it == failures_by_word_.begin() ? "" : ", ") + it->first + " " +
              std::to_string(it->second);
    }
    text += ")";
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.1f s", Seconds());
  text += seconds;
  if (stopped) {
    text += ", stopped";
  }
  return text;
}

double Progress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::size_t Progress::Failures() const {
  std::size_t failures = 0;
  for (const auto& [word, count] : failures_by_word_) {
    failures += count;
  }
  return failures;
}

}  // namespace qvod
