/*
 * Takes the host out of a web address and gates requests by host. HostOf cuts the scheme, the
 * path, query and fragment, the user part and the port, then lowers the case. HostGate keeps every
 * host's state in one map under one mutex. Enter blocks until the host has a free turn and its
 * pause is over; Leave gives the turn back and wakes the waiters. Once Stop has run, every waiting
 * or later Enter returns false.
 */
#include "cli/page_pool.h"

#include <algorithm>

namespace qvod {

std::string HostOf(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  } else if (address.substr(0, 2) == "//") {
    address.remove_prefix(2);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) {
    address.remove_prefix(at + 1);
  }
  if (!address.empty() && address.front() == '[') {
    // With no ']' the find gives npos, and npos + 1 wraps to 0, so the host comes out empty;
    // "[::1]:80" gives "[::1]".
    address = address.substr(0, address.find(']') + 1);  // an IPv6 literal keeps its colons
  } else if (const std::size_t colon = address.find(':'); colon != std::string_view::npos) {
    address = address.substr(0, colon);
  }
  std::string host(address);
  // Only ASCII A to Z are lowered; every other byte, GBK ones included, stays as it is.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return host;
}

bool HostGate::Enter(const std::string& host) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) {
      return false;
    }
    // A host seen for the first time gets an entry with no running request and a start time in the
    // past, so its first request goes at once.
    Host& entry = hosts_[host];
    const auto now = std::chrono::steady_clock::now();
    if (entry.running < per_host_ && now >= entry.next_start) {
      ++entry.running;
      entry.peak = std::max(entry.peak, entry.running);
      // The pause is counted from each start, not each end, so two starts to one host are wait_
      // apart even while the first still runs.
      entry.next_start = now + wait_;
      return true;
    }
    // A free turn whose pause is not over waits until next_start; a full host waits for a Leave or
    // Stop. Either way the loop checks stopped_ again.
    if (entry.running < per_host_) {
      changed_.wait_until(lock, entry.next_start);  // the pause between two requests
    } else {
      changed_.wait(lock);
    }
  }
}

void HostGate::Leave(const std::string& host) {
  std::lock_guard lock(mutex_);
  // Expects an earlier Enter for the same host; with none, running would drop below zero.
  --hosts_[host].running;
  changed_.notify_all();
}

void HostGate::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

int HostGate::Peak(const std::string& host) const {
  std::lock_guard lock(mutex_);
  const auto found = hosts_.find(host);
  return found == hosts_.end() ? 0 : found->second.peak;
}

}  // namespace qvod
