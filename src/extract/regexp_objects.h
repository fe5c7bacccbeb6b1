// The objects an "Execute" of the regular-expression component gives: the
// match collection ("Count", "Item"), each match ("Value", "FirstIndex",
// "Length", "SubMatches") and its group collection ("Count", "Item"). Private
// to src/extract.
#pragma once

#include <memory>

#include "automation/automation.h"
#include "extract/match_set.h"

namespace qvod::extract {

// Returns the match collection over set; it and the match and group objects
// read from it share set and keep it alive.
automation::ObjectRef MakeMatchCollection(std::shared_ptr<const MatchSet> set);

// Returns the match set behind collection when it is a match collection made
// here, else null (no collection, or another engine's).
const MatchSet* MatchSetOf(const automation::Object* collection);

}  // namespace qvod::extract
