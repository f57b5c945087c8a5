#pragma once

// Shows without a clock how many calls a pool of threads runs side by side: every call
// passes the gate on its way in and waits there until `wanted` calls are inside at once.
// A pool narrower than `wanted` never opens it by itself; the gate then gives up after a
// generous limit (a bound on a hang, not a measure of time) and says so. Once open, it
// lets every later call through at once and goes on counting.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace testsupport {

// The threads of this process now (Linux: the "Threads:" line of /proc/self/status).
inline int processThreadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

class ConcurrencyGate {
public:
    explicit ConcurrencyGate(int wanted, std::chrono::seconds giveUpAfter = std::chrono::seconds(120))
        : m_wanted(wanted), m_giveUpAfter(giveUpAfter)
    {
    }

    // At the start of a call: counts it in and waits until the gate is open.
    void enter()
    {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        m_mostInside = std::max(m_mostInside, m_inside);
        m_threads.insert(std::this_thread::get_id());
        if (!m_open && m_inside >= m_wanted) {
            m_open = m_filled = true;
            m_threadsWhenFilled = processThreadCount();
            m_changed.notify_all();
        }
        if (!m_changed.wait_for(lock, m_giveUpAfter, [&] { return m_open; })) {
            m_open = true;   // given up: `wanted` never came in together
            m_changed.notify_all();
        }
    }
    // At the end of a call.
    void leave()
    {
        std::lock_guard lock(m_mutex);
        --m_inside;
    }

    // True when `wanted` calls were inside at once.
    bool filled() const
    {
        std::lock_guard lock(m_mutex);
        return m_filled;
    }
    // The most calls inside at once, over the whole run.
    int mostAtOnce() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostInside;
    }
    // How many threads made calls.
    size_t threadsUsed() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads.size();
    }
    // The process's threads at the moment the gate filled (-1 when it never did).
    int processThreadsWhenFilled() const
    {
        std::lock_guard lock(m_mutex);
        return m_threadsWhenFilled;
    }

private:
    const int m_wanted;
    const std::chrono::seconds m_giveUpAfter;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
    int m_mostInside = 0;
    bool m_open = false;
    bool m_filled = false;
    int m_threadsWhenFilled = -1;
    std::set<std::thread::id> m_threads;
};

} // namespace testsupport
