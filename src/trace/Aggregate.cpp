/*
 * Folds statement texts to one form and adds up the traced runs of each form. An event's text is
 * normalised into the reused buffer m_text, which then finds or creates the group whose running
 * figures and list of times the event updates. Queries copy those figures and complete them with
 * the mean and the 95th percentile. The percentile is cached in the entry, so even the const
 * queries may write to it.
 */
#include "trace/Aggregate.h"

#include "fb/SqlText.h"

#include <algorithm>

namespace trace {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string normalisedStatement(std::string_view sql)
{
    std::string text;
    normaliseStatement(sql, text);
    return text;
}

void normaliseStatement(std::string_view sql, std::string& text)
{
    text.clear();
    text.reserve(sql.size());
    bool pendingBlank = false;
    for (size_t i = 0; i < sql.size();) {
        if (isBlank(sql[i])) {
            // Blanks at the start leave this false, and blanks at the end set it with nothing
            // after them to write it: "  a  b " becomes "a b".
            pendingBlank = !text.empty();
            ++i;
            continue;
        }
        if (pendingBlank) {
            text += ' ';
            pendingBlank = false;
        }
        const size_t quoted = fb::quotedOrCommentLength(sql, i);
        if (quoted == 0) {
            text += sql[i++];
            continue;
        }
        // A literal, quoted name or comment as it stands.
        std::string_view piece = sql.substr(i, quoted);
        i += quoted;
        if (piece.starts_with("--") && i < sql.size()) {
            // A line comment keeps its line break: without it the rest would join the comment.
            if (piece.ends_with('\r'))
                piece.remove_suffix(1);
            text.append(piece);
            text += '\n';
            // The line break already separates the pieces, so the blanks after it are skipped
            // without setting pendingBlank.
            while (i < sql.size() && isBlank(sql[i]))
                ++i;
            continue;
        }
        text.append(piece);
    }
}

const std::string& Aggregate::add(const TraceEvent& event)
{
    normaliseStatement(event.sql, m_text);
    auto it = m_groups.find(std::string_view(m_text));
    const bool added = it == m_groups.end();
    if (added)
        it = m_groups.emplace(m_text, Entry()).first;
    Entry& entry = it->second;
    StatementGroup& g = entry.figures;
    if (added) {
        g.text = it->first;
        g.slowest = event;
        g.maxMs = event.elapsedMs;
    } else if (event.elapsedMs > g.maxMs) {
        g.slowest = event;
        g.maxMs = event.elapsedMs;
    }
    ++g.count;
    if (event.failed)
        ++g.failed;
    g.totalMs += event.elapsedMs;
    g.totalReads += event.reads;
    g.totalFetches += event.fetches;
    entry.times.push_back(event.elapsedMs);
    ++m_events;
    // The returned key stays in place when the map rehashes; the reference holds until clear().
    return it->first;
}

void Aggregate::clear()
{
    m_groups.clear();
    m_events = 0;
}

StatementGroup Aggregate::figuresOf(const Entry& entry)
{
    StatementGroup g = entry.figures;
    g.meanMs = g.count ? static_cast<double>(g.totalMs) / static_cast<double>(g.count) : 0.0;
    if (entry.percentileCount != entry.times.size()) {
        // Nearest rank: the smallest time that at least 95% of the runs do not exceed.
        std::vector<int64_t> times = entry.times;
        // Rounds 95% up: 20 runs give 1999 / 100 = 19, and 10 runs give 1049 / 100 = 10, the
        // slowest. add() stores a time for each run, so the rank is at least 1 here.
        const size_t rank = (times.size() * 95 + 99) / 100;
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(rank - 1), times.end());
        entry.p95Ms = times[rank - 1];
        entry.percentileCount = entry.times.size();
    }
    g.p95Ms = entry.p95Ms;
    return g;
}

std::vector<StatementGroup> Aggregate::groups() const
{
    std::vector<StatementGroup> all;
    all.reserve(m_groups.size());
    for (const auto& [text, entry] : m_groups)
        all.push_back(figuresOf(entry));
    // The map has no set order; the texts differ between groups, so comparing them on equal totals
    // makes the result repeatable.
    std::sort(all.begin(), all.end(), [](const StatementGroup& a, const StatementGroup& b) {
        return a.totalMs != b.totalMs ? a.totalMs > b.totalMs : a.text < b.text;
    });
    return all;
}

std::optional<StatementGroup> Aggregate::group(const std::string& text) const
{
    const auto it = m_groups.find(text);
    if (it == m_groups.end())
        return std::nullopt;
    return figuresOf(it->second);
}

} // namespace trace
