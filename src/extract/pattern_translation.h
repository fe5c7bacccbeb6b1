// ECMAScript patterns, as the regular-expression component receives them, in
// the syntax RE2 runs. Private to src/extract.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace qvod::extract {

// Returns pattern (ECMAScript syntax, as UTF-8) in RE2's syntax. Escapes RE2
// spells differently are translated (\uXXXX, \cX, \0, \b in a class);
// ECMAScript's identity escapes of letters that RE2 gives a meaning to, or
// rejects, become the plain letter. What RE2 cannot run at all
// (backreferences, lookaround) is left for RE2 to refuse.
std::string TranslatePattern(std::string_view pattern);

// Returns the RE2 program for pattern (ECMAScript syntax, as UTF-8): "." never
// matches a line feed, letters match without regard to case when ignore_case
// is set (Unicode case folding), "^" and "$" match at line feeds when
// multiline is set. Returns null when RE2 refuses the pattern.
std::unique_ptr<re2::RE2> CompilePattern(std::string_view pattern, bool ignore_case,
                                         bool multiline);

}  // namespace qvod::extract
