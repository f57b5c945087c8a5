#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The configuration of a user trace session, built from the user's choices only: no text
// typed by the user goes into it as configuration.
namespace trace {

struct TraceOptions {
    // The database exactly as the server names it (the full file name the tree shows): the
    // session traces this one database and no other.
    std::string database;
    // Statements that finished in more than this many milliseconds; 0 traces every one.
    int64_t slowerThanMs = 1000;
    bool plans = false;
    // Off by default: parameters may hold personal data. Firebird 3's trace has no switch
    // for them, so when off they are cut to the least the server allows and the parser
    // drops them: they are never kept, shown or written.
    bool parameters = false;
};

// The largest threshold the server takes.
inline constexpr int64_t MaxThresholdMs = 2147483647;

// The configuration text (the trace's own syntax) of a session for these options: one
// database section whose pattern matches exactly options.database, with statement finish
// events, the threshold, plans when asked for, and performance figures. Throws
// std::invalid_argument (with a message for the user) for a database name the syntax
// cannot carry (empty, a line break or control character, both kinds of quote) and for a
// threshold outside 0..MaxThresholdMs.
std::string traceConfiguration(const TraceOptions& options);

// A text as a SIMILAR TO pattern that matches exactly that text: every character the
// pattern syntax gives a meaning (% _ [ ] ( ) | ^ - + * ? { } \) escaped with a backslash.
std::string similarToLiteral(std::string_view text);

} // namespace trace
