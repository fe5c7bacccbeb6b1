/*
 * Turns qvodgrab-cli's argument list into an Options value and checks that the options chosen fit
 * together. ParseOptions reads the arguments left to right, and small helpers validate proxy
 * addresses, counts and seconds as they are met. When the same option appears twice, the later one
 * wins, except -i, which collects every file it is given. The rules that tie options to each other
 * are checked only after the whole list is read, so they hold whatever order the options come in.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "cli/address_input.h"
#include "cli/cli.h"

namespace qvod {
namespace {

// Returns true when proxy is an address that --proxy takes: HOST:PORT, with
// "http://" before it or not; no blanks or control characters.
bool IsProxyAddress(std::string_view proxy) {
  if (proxy.substr(0, 7) == "http://") {
    proxy.remove_prefix(7);
  }
  // The test casts to unsigned char, so bytes of 0x80 and above pass: only spaces, control
  // characters and DEL are refused.
  return !proxy.empty() && proxy.find("://") == std::string_view::npos &&
         std::all_of(proxy.begin(), proxy.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; });
}

// Reads a whole count from text into value when it lies in [low, high].
bool ParseCount(const std::string& text, int low, int high, int& value) {
  // At most four digits are taken, so std::stoi cannot overflow. For example, "0008" reads as 8,
  // while "10000" is refused before the range is checked.
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  value = std::stoi(text);
  return value >= low && value <= high;
}

// Reads a number of seconds, fractions allowed, from 0 to an hour.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& value) {
  // Accepts digits with at most one dot: "5.", ".5" and "1.25" all pass, but "." alone, "1.2.3", a
  // sign or an exponent do not.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
    return false;
  }
  // Over-long input cannot slip through: std::strtod returns a huge value or infinity for it, and
  // the test against 3600 refuses that.
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (seconds > 3600) {
    return false;
  }
  // The value is rounded to the nearest millisecond. For example, "1.2345" gives 1234.5 + 0.5,
  // truncated to 1235 ms, while "0.0004" gives 0 ms.
  value = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
  return true;
}

}  // namespace

// Returns as soon as it meets --help or --version, so a usage error that comes after them in the
// list is never reported, while an error that comes before them returns 2 first.
int ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& out,
                 std::ostream& err) {
  bool proxy_given = false;
  bool no_proxy_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A long option may carry its value after "=": --jobs=8.
    std::optional<std::string> attached;
    // Only arguments starting with "--" are split at "=". So "-j=8" stays whole, matches no option
    // and is refused as unknown.
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
        attached = arg.substr(equals + 1);
        arg.resize(equals);
      }
    }
    // An attached value is used before the next argument, and it is cleared once taken. That lets
    // the check after the option chain tell an option that took no value from one that used its
    // value.
    auto value = [&](std::string& into) {
      if (attached) {
        into = *attached;
        attached.reset();
        return true;
      }
      // The last argument has nothing after it, so an option written there without "=" fails here
      // rather than reading past the end.
      if (i + 1 >= args.size()) {
        err << "qvodgrab-cli: " << arg << " needs a value\n";
        return false;
      }
      into = args[++i];
      return true;
    };
    auto count = [&](int low, int high, int& into) {
      std::string text;
      if (!value(text)) {
        return false;
      }
      if (!ParseCount(text, low, high, into)) {
        err << "qvodgrab-cli: " << arg << " takes a number from " << low << " to " << high
            << ", not '" << text << "'\n";
        return false;
      }
      return true;
    };
    // The answer goes to out, and -1 tells the caller to stop with nothing more to do.
    if (arg == "-h" || arg == "--help") {
      out << CliUsage();
      return -1;
    }
    if (arg == "--version") {
      out << "qvodgrab-cli " << QVOD_VERSION << "\n";
      return -1;
    }
    bool ok = true;
    if (arg == "--raw") {
      options.format = Format::kRaw;
    } else if (arg == "--format") {
      std::string format;
      ok = value(format);
      if (ok && format == "text") {
        options.format = Format::kText;
      } else if (ok && format == "raw") {
        options.format = Format::kRaw;
      } else if (ok && format == "jsonl") {
        options.format = Format::kJsonl;
      } else if (ok) {
        err << "qvodgrab-cli: unknown format '" << format << "' (text, raw or jsonl)\n";
        ok = false;
      }
    } else if (arg == "-c" || arg == "--channel") {
      std::string channel;
      ok = value(channel);
      // The channel number is the single digit itself: "2" becomes 2. "auto" clears the value,
      // leaving the choice empty.
      if (ok && (channel == "1" || channel == "2" || channel == "3")) {
        options.channel = channel[0] - '0';
      } else if (ok && channel == "auto") {
        options.channel.reset();
      } else if (ok) {
        err << "qvodgrab-cli: unknown channel '" << channel << "' (1, 2, 3 or auto)\n";
        ok = false;
      }
    } else if (arg == "-o" || arg == "--save") {
      ok = value(options.save_file);
    } else if (arg == "--seeds") {
      ok = value(options.seeds_dir);
    } else if (arg == "-i" || arg == "--input") {
      std::string file;
      ok = value(file);
      if (ok) {
        // Each -i adds one file, and a "-" among them is checked against standard input once the
        // loop ends.
        options.input_files.push_back(file);
      }
    } else if (arg == "-j" || arg == "--jobs") {
      ok = count(1, kMaxJobs, options.jobs);
    } else if (arg == "--per-host") {
      ok = count(1, kMaxJobs, options.per_host);
    } else if (arg == "--wait") {
      std::string seconds;
      ok = value(seconds);
      if (ok && !ParseSeconds(seconds, options.wait)) {
        err << "qvodgrab-cli: --wait takes seconds from 0 to 3600, not '" << seconds << "'\n";
        ok = false;
      }
    } else if (arg == "--unique") {
      options.unique = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--page") {
      std::string file;
      ok = value(file);
      if (ok) {
        options.page_file = file;
      }
    } else if (arg == "--base") {
      ok = value(options.base);
      if (ok && !IsWebAddress(options.base)) {
        err << "qvodgrab-cli: --base takes an http or https address, not '" << options.base
            << "'\n";
        ok = false;
      }
    } else if (arg == "--proxy") {
      std::string proxy;
      ok = value(proxy);
      if (ok && !IsProxyAddress(proxy)) {
        err << "qvodgrab-cli: --proxy takes http://HOST:PORT, not '" << proxy << "'\n";
        ok = false;
      } else if (ok) {
        options.proxy = {ProxyChoice::Kind::kProxy, proxy};
        proxy_given = true;
      }
    } else if (arg == "--no-proxy") {
      options.proxy = {ProxyChoice::Kind::kNone, {}};
      no_proxy_given = true;
    } else if (arg == "--") {
      // Everything after "--" is an address, even one that starts with "-".
      options.urls.insert(options.urls.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "qvodgrab-cli: unknown option '" << arg << "'\n";
      return 2;
    } else {
      options.urls.push_back(arg);
    }
    if (!ok) {
      return 2;
    }
    // Reached when an option that takes no value was written with one, such as "--raw=1" or
    // "--unique=yes".
    if (attached) {
      err << "qvodgrab-cli: " << arg << " takes no value\n";
      return 2;
    }
  }
  // A saved page replaces fetching, so it allows no address and no -i list. Without --page, --base
  // has nothing to apply to, and some address or list is required.
  if (options.page_file) {
    if (!options.urls.empty() || !options.input_files.empty()) {
      err << "qvodgrab-cli: --page takes no address and no -i list\n";
      return 2;
    }
  } else if (!options.base.empty()) {
    err << "qvodgrab-cli: --base goes with --page\n";
    return 2;
  } else if (options.urls.empty() && options.input_files.empty()) {
    err << "qvodgrab-cli: no address given (try --help)\n";
    return 2;
  }
  // Counts every reader of standard input: for example, "-i - --page -" gives 2 and is refused.
  const auto from_stdin = std::count(options.input_files.begin(), options.input_files.end(), "-") +
                          (options.page_file == "-" ? 1 : 0);
  if (from_stdin > 1) {
    err << "qvodgrab-cli: standard input can be read once only\n";
    return 2;
  }
  // Each of these options overwrites options.proxy, so without this check the one written later
  // would win without a word.
  if (proxy_given && no_proxy_given) {
    err << "qvodgrab-cli: --proxy and --no-proxy exclude each other\n";
    return 2;
  }
  return 0;
}

// The defaults and limits in this text are set elsewhere: the 32 for -j is kMaxJobs, and the 4 and
// 2 are the starting values of Options::jobs and Options::per_host. Changing any of them means
// changing this text too.
std::string CliUsage() {
  return "Usage: qvodgrab-cli [OPTION]... URL...\n"
         "       qvodgrab-cli [OPTION]... -i FILE\n"
         "       qvodgrab-cli [OPTION]... --page FILE [--base URL]\n"
         "Fetch each movie page URL and print the qvod:// links it carries, one per line.\n"
         "\n"
         "  -c, --channel N   extraction channel: 1, 2, 3 or auto (default: auto,\n"
         "                    tries 1, 2, 3 in turn and keeps the first that finds links)\n"
         "                      1  links written qvod://a|b|c| (colon and bars may be %-encoded)\n"
         "                      2  links written qvod%3A%2F%2Fa%7Cb%7Cc%7C\n"
         "                      3  links held in the page's /playdata/ script\n"
         "      --format F    text: UTF-8 lines ending in LF (the default);\n"
         "                    raw: the result box's exact bytes (GBK, CR LF);\n"
         "                    jsonl: one JSON object per link, and one per page\n"
         "                    without links (with \"error\" and \"message\")\n"
         "      --raw         the same as --format raw\n"
         "  -o, --save FILE   also save the links as the address list file FILE\n"
         "      --seeds DIR   also write one .qsed seed file per link into DIR\n"
         "      --unique      print a link only the first time its size, hash and\n"
         "                    name are seen, across all pages\n"
         "\n"
         "Many pages:\n"
         "  -i, --input FILE  read addresses from FILE, one a line (- for standard\n"
         "                    input); blank lines and lines starting with # are skipped\n"
         "  -j, --jobs N      fetch N pages at once (default 4, at most 32); the output\n"
         "                    keeps the order of the addresses whatever finishes first\n"
         "      --per-host N  at most N requests at once to one host (default 2)\n"
         "      --wait SECS   start two requests to one host at least SECS apart\n"
         "  -q, --quiet       no reason per page without links, no summary\n"
         "\n"
         "A saved page:\n"
         "      --page FILE   run the channels on a page saved in FILE (- for standard\n"
         "                    input) instead of fetching one\n"
         "      --base URL    the address the page came from; channel 3 needs it to\n"
         "                    fetch the page's script\n"
         "\n"
         "      --proxy URL   fetch through the proxy URL (http://HOST:PORT), for every\n"
         "                    address, instead of the proxy the system's settings name\n"
         "      --no-proxy    fetch straight from the servers, whatever the settings say\n"
         "  -h, --help        show this help and exit\n"
         "      --version     show the version and exit\n"
         "\n"
         "Exit status: 0 when every page gave links, 1 when one gave none (the reason\n"
         "is printed on standard error) or a line of -i was no address, 2 on a usage\n"
         "error, 130 when stopped by Ctrl+C (the pages complete by then are printed).\n";
}

}  // namespace qvod
