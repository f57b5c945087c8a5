#pragma once

#include "trace/TraceEvent.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// The newest events of a trace, kept up to a cap: what a live list shows and what the JSON
// output lists. Older events beyond the cap are dropped and counted.
namespace trace {

inline constexpr size_t RecentEventsCap = 10000;

class RecentEvents {
public:
    explicit RecentEvents(size_t cap = RecentEventsCap) : m_cap(cap) {}

    void add(TraceEvent event);
    void clear();

    size_t size() const { return m_events.size(); }
    // Counted from the newest: at(0) is the newest event.
    const TraceEvent& newest(size_t index) const { return m_events[m_events.size() - 1 - index]; }
    uint64_t dropped() const { return m_dropped; }
    uint64_t total() const { return m_events.size() + m_dropped; }
    size_t cap() const { return m_cap; }

private:
    size_t m_cap;
    std::deque<TraceEvent> m_events;   // oldest first
    uint64_t m_dropped = 0;
};

} // namespace trace
