#include "trace/TraceConfig.h"

#include <stdexcept>

namespace trace {

namespace {

// The characters SIMILAR TO gives a meaning, and the escape itself.
constexpr std::string_view PatternCharacters = "%_[]()|^-+*?{}\\";

// How much of a statement's text the server writes. One event's record must stay below 64 KB,
// which holds the text, the plan and the parameters together.
constexpr int MaxSqlLength = 32000;

} // namespace

std::string similarToLiteral(std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size() * 2);
    for (const char c : text) {
        if (PatternCharacters.find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string traceConfiguration(const TraceOptions& options)
{
    const std::string& database = options.database;
    if (database.empty())
        throw std::invalid_argument("No database is named for the trace");
    for (const char c : database) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("The database name holds a line break or another control character, which "
                                        "a trace configuration cannot carry");
    }
    const bool hasDouble = database.find('"') != std::string::npos;
    const bool hasSingle = database.find('\'') != std::string::npos;
    if (hasDouble && hasSingle)
        throw std::invalid_argument("The database name holds both kinds of quote, which a trace configuration "
                                    "cannot carry");
    if (options.slowerThanMs < 0 || options.slowerThanMs > MaxThresholdMs)
        throw std::invalid_argument("The threshold must be a whole number of milliseconds from 0 to "
                                    + std::to_string(MaxThresholdMs));

    // The configuration's own syntax: braces are doubled inside values, which are quoted so
    // that blanks stay in them.
    std::string pattern;
    for (const char c : similarToLiteral(database)) {
        pattern += c;
        if (c == '{' || c == '}')
            pattern += c;
    }
    const char quote = hasDouble ? '\'' : '"';

    std::string text;
    text += "database = ";
    text += quote;
    text += pattern;
    text += quote;
    text += "\n{\n";
    text += "\tenabled = true\n";
    text += "\tlog_initfini = false\n";
    text += "\tlog_statement_finish = true\n";
    text += "\ttime_threshold = " + std::to_string(options.slowerThanMs) + "\n";
    text += "\tmax_sql_length = " + std::to_string(MaxSqlLength) + "\n";
    text += options.plans ? "\tprint_plan = true\n\texplain_plan = false\n" : "\tprint_plan = false\n";
    // The table of record counts per statement is left out: the page counts come without it,
    // and with it the end of an event is unclear until the next one begins.
    text += "\tprint_perf = false\n";
    // Firebird 3 has no switch for the parameters (0 means no limit): without them asked for,
    // the server writes the first parameter's first character only, which the parser drops.
    text += options.parameters ? "\tmax_arg_count = 30\n\tmax_arg_length = 300\n"
                               : "\tmax_arg_count = 1\n\tmax_arg_length = 1\n";
    text += "}\n";
    return text;
}

} // namespace trace
