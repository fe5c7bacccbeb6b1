// The platform's own components behind the registry of automation.h: on
// Windows the system's COM classes, reached through IDispatch; elsewhere none.
// Used by automation.cc only.
#pragma once

namespace qvod::automation::detail {

// Sets up the calling thread for the platform's components (CoInitialize on
// Windows). Called by the first InitializeThread of a thread.
void BeginThreadComponents();

// Undoes BeginThreadComponents (CoUninitialize when that set-up succeeded).
// Called by the last UninitializeThread of a thread.
void EndThreadComponents();

}  // namespace qvod::automation::detail
