/*
 * Reads the two texts of Windows' fixed-proxy settings. Each text is split into entries at
 * semicolons, commas and blanks. From there the code picks the proxy for a scheme, or the first
 * proxy of a list, and turns it into a URL curl accepts. It also decides whether a host bypasses
 * the proxy. BypassesProxy first lets loopback hosts through unless the list holds "<-loopback>",
 * then tries each entry in turn: "<local>" for dotless names, otherwise a scheme, host pattern and
 * port checked by EntryMatches, whose host pattern goes to the star matcher Matches. Text
 * comparisons ignore ASCII letter case.
 */
#include "fetch/internet_settings.h"

#include <algorithm>
#include <vector>

#include "platform/gbk_text.h"

namespace qvod {
namespace {

bool IsSeparator(char c) {
  return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns the entries of a list separated by IsSeparator characters.
std::vector<std::string_view> Entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  // Runs of separators are skipped, so "a;;b" or a trailing ";" yield no empty entries, and a list
  // of separators alone yields none.
  while (at < list.size()) {
    while (at < list.size() && IsSeparator(list[at])) {
      ++at;
    }
    std::size_t end = at;
    while (end < list.size() && !IsSeparator(list[end])) {
      ++end;
    }
    if (end > at) {
      entries.push_back(list.substr(at, end - at));
    }
    at = end;
  }
  return entries;
}

bool SameText(std::string_view a, std::string_view b) { return platform::FoldedEqual(a, b); }

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns proxy ("HOST:PORT", or with a scheme of its own) as curl takes it.
std::string AsCurlProxy(std::string_view proxy) {
  if (proxy.empty() || proxy.find("://") != std::string_view::npos) {
    return std::string(proxy);
  }
  return "http://" + std::string(proxy);
}

// Returns true when text matches pattern, letter case aside; "*" in pattern
// stands for any run of characters. Each "*" is tried with the shortest run
// first and lengthened only when the rest fails, so a pattern of many stars
// costs no more than its length times the text's.
bool Matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() &&
               platform::LowerAscii(pattern[p]) == platform::LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  // With the text used up, only trailing stars may remain, each matching an empty run; "ab*"
  // matches "ab" but "ab*c" does not.
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Returns true when the bypass entry names host at port with scheme.
bool EntryMatches(std::string_view entry, std::string_view scheme, std::string_view host,
                  long port) {
  if (const std::size_t at = entry.find("://"); at != std::string_view::npos) {
    if (!SameText(entry.substr(0, at), scheme)) {
      return false;
    }
    entry.remove_prefix(at + 3);
  }
  std::string_view pattern = entry;
  std::string_view port_pattern;
  // A bracketed IPv6 host: the pattern is what lies inside the brackets, and anything after "]"
  // must be ":" and a port, else the entry matches nothing; "[::1]:8080" gives pattern "::1" and
  // port "8080".
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    pattern = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') {
        return false;
      }
      port_pattern = entry.substr(close + 2);
    }
  } else if (const std::size_t colon = entry.rfind(':');
             colon != std::string_view::npos && entry.find(':') == colon) {
    // One colon: a port. More are an IPv6 address written without brackets.
    pattern = entry.substr(0, colon);
    port_pattern = entry.substr(colon + 1);
  }
  // An empty or "*" port accepts any port; otherwise it must be one to five digits equal to port,
  // and the length limit keeps std::stol in range. A port pattern like "8*" or "80a" rejects the
  // entry.
  if (!port_pattern.empty() && port_pattern != "*" &&
      !(IsDigits(port_pattern) && port_pattern.size() <= 5 &&
        std::stol(std::string(port_pattern)) == port)) {
    return false;
  }
  return Matches(pattern, host);
}

}  // namespace

std::string ProxyForScheme(std::string_view proxy_server, std::string_view scheme) {
  std::string_view for_every_scheme;
  for (const std::string_view entry : Entries(proxy_server)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (for_every_scheme.empty()) {
        for_every_scheme = entry;
      }
    } else if (SameText(entry.substr(0, equals), scheme)) {
      return AsCurlProxy(entry.substr(equals + 1));
    }
  }
  return AsCurlProxy(for_every_scheme);
}

std::string FirstProxyOf(std::string_view proxy_list) {
  const std::vector<std::string_view> entries = Entries(proxy_list);
  return entries.empty() ? std::string() : AsCurlProxy(entries.front());
}

bool IsLoopbackHost(std::string_view host) {
  if (SameText(host, "localhost") || host == "::1") {
    return true;
  }
  // 127.0.0.0/8 in dotted decimal.
  if (host.substr(0, 4) != "127.") {
    return false;
  }
  int parts = 0;
  for (std::size_t at = 0; at <= host.size();) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    if (!IsDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

bool BypassListKeepsLoopback(std::string_view bypass) {
  const std::vector<std::string_view> entries = Entries(bypass);
  return std::any_of(entries.begin(), entries.end(),
                     [](std::string_view entry) { return SameText(entry, "<-loopback>"); });
}

bool BypassesProxy(std::string_view bypass, std::string_view scheme, std::string_view host,
                   long port) {
  // Loopback is tested first, so no entry in the list can send such a host through the proxy
  // unless "<-loopback>" is there.
  if (IsLoopbackHost(host) && !BypassListKeepsLoopback(bypass)) {
    return true;
  }
  for (const std::string_view entry : Entries(bypass)) {
    // "<local>" covers only names with neither a dot nor a colon, so "intranet" bypasses while
    // "intranet.corp" and any IP address do not.
    if (SameText(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) {
        return true;
      }
    } else if (!SameText(entry, "<-loopback>") && EntryMatches(entry, scheme, host, port)) {
      return true;
    }
  }
  return false;
}

}  // namespace qvod
