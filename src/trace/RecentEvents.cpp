/*
 * Holds a trace's newest events in a capped deque, oldest at the front.
 */
#include "trace/RecentEvents.h"

namespace trace {

void RecentEvents::add(TraceEvent event)
{
    // With a cap of 0 the code below would pop an empty deque.
    if (m_cap == 0) {
        ++m_dropped;
        return;
    }
    if (m_events.size() == m_cap) {
        m_events.pop_front();
        ++m_dropped;
    }
    m_events.push_back(std::move(event));
}

void RecentEvents::clear()
{
    m_events.clear();
    m_dropped = 0;
}

} // namespace trace
