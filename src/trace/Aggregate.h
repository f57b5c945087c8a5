#pragma once

#include "trace/TraceEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Which statements cost the most: the traced events grouped by statement text.
namespace trace {

// A statement's text as the groups compare it: runs of blanks, tabs and line breaks outside
// literals, quoted names and comments (as fb::quotedOrCommentLength finds them) become one
// blank, and none is kept at either end; a line comment keeps its line break. The literals
// stay as they are (neither their values nor the blanks inside them are folded), so
// "where id = 1" and "where id = 2" are two statements. A literal left open (a text the server
// cut) keeps the rest as it is.
std::string normalisedStatement(std::string_view sql);
// The same into `text`, which it empties first (its room is used again).
void normaliseStatement(std::string_view sql, std::string& text);

struct StatementGroup {
    std::string text;           // the normalised text
    uint64_t count = 0;
    uint64_t failed = 0;        // of count, the runs that ended with an error
    int64_t totalMs = 0;
    double meanMs = 0;
    int64_t maxMs = 0;
    int64_t p95Ms = 0;          // the 95th percentile (nearest rank) of the runs' times
    int64_t totalReads = 0;
    int64_t totalFetches = 0;
    TraceEvent slowest;         // the slowest run (the first of equal ones), with its plan
};

class Aggregate {
public:
    // Counts the event in its group; returns the group's text (the event's normalised text).
    const std::string& add(const TraceEvent& event);
    void clear();

    // Every group, sorted by total time, the largest first (equal ones by text).
    std::vector<StatementGroup> groups() const;
    // The group of a normalised text, or nothing.
    std::optional<StatementGroup> group(const std::string& text) const;

    uint64_t events() const { return m_events; }
    size_t size() const { return m_groups.size(); }

private:
    struct Entry {
        StatementGroup figures;          // all but p95Ms and meanMs, kept up to date
        std::vector<int64_t> times;      // each run's time, for the percentile
        // The percentile as last worked out, and of how many runs: worked out again only
        // when runs came since.
        mutable int64_t p95Ms = 0;
        mutable size_t percentileCount = 0;
    };
    static StatementGroup figuresOf(const Entry& entry);

    // Looked up by a view of the text, so that an event of a known statement makes no string.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> m_groups;
    uint64_t m_events = 0;
    std::string m_text;   // the text of the event being added
};

} // namespace trace
