// The shared state of the program: every slot that more than one thread
// touches, created by InitSharedState at start-up and released once by the
// exit procedure, ReleaseSharedState.
//
// Workers reach the state through SharedStateRef() and keep that reference for
// their whole run, so a worker that outlives the exit procedure never touches
// released memory: the exit procedure drops the program's own reference, and
// the state goes with the last holder (or with the process, which ends at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "core/fetch_failure.h"
#include "platform/shared_text.h"

namespace qvod {

class PatternMatcher;  // extract/pattern_matcher.h

// A mutual-exclusion lock of the platform.
struct Lock {
  std::mutex mutex;
};
using LockRef = std::shared_ptr<Lock>;

// A slot that holds a lock or nothing. The window's thread replaces it while
// workers read it, so every access goes through the slot's own guard.
class LockSlot {
 public:
  LockSlot& operator=(LockRef lock) {
    std::lock_guard guard(mutex_);
    lock_ = std::move(lock);
    return *this;
  }
  // Returns the lock held now, or null.
  LockRef Get() const {
    std::lock_guard guard(mutex_);
    return lock_;
  }
  void Reset() { *this = nullptr; }

  friend bool operator==(const LockSlot& slot, std::nullptr_t) { return slot.Get() == nullptr; }
  friend bool operator==(const LockSlot& slot, const LockRef& lock) { return slot.Get() == lock; }

 private:
  mutable std::mutex mutex_;
  LockRef lock_;
};

struct SharedState {
  SharedState();
  // Releases the slots in the order of the exit procedure.
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // The page of a channel run. A text of many megabytes is shared, not copied,
  // with the fetcher's ResponseText and the matcher's searched text.
  platform::SharedText PageText;
  // Set by StartUp; the core holds it without knowing its type.
  std::shared_ptr<PatternMatcher> Matcher;
  LockSlot OutputLock;               // empty until OnMainWindowCreated
  std::vector<LockRef> LockRecords;  // every lock CreateLock made, in order
  automation::ObjectSlot HttpRequester;

  // The fetcher's globals. FetchMutex is held for the whole of one FetchUrl call.
  std::mutex FetchMutex;
  std::string RequestUrl;
  std::string RequestMethod;
  std::string RequestBody;
  platform::SharedText ResponseText;
  std::uint32_t WaitLimit = 0;
  std::uint64_t FetchThread = 0;  // the number of the fetch worker of the current call
  FetchOutcome LastFetchOutcome;  // guarded by FetchMutex, like ResponseText
};

// Creates the shared state: an empty Matcher slot (StartUp puts the pattern
// matcher there), an empty OutputLock, an empty HttpRequester, an empty LockRecords, empty texts.
void InitSharedState();

// The exit procedure: releases the shared state. Later calls do nothing.
void ReleaseSharedState();

// Returns the shared state, or null before InitSharedState and after the exit procedure.
std::shared_ptr<SharedState> SharedStateRef();

}  // namespace qvod
