/*
 * Runs a sweep on a worker thread and lets the owner wait for it, ask for its failure or leave it
 * behind. Both sides share a State: its mutex guards abandoned, done and failure, while the
 * service belongs to the worker once that has started. Call throwIfFailed() after wait() has
 * returned true.
 */
#include "fb/Sweep.h"

#include "fb/ServiceRequests.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace fb {

struct Sweep::State {
    Service service;
    std::mutex mutex;
    std::condition_variable changed;
    bool abandoned = false;
    bool done = false;
    std::exception_ptr failure;

    bool isAbandoned()
    {
        std::lock_guard lock(mutex);
        return abandoned;
    }

    void run(const std::string& databaseName, std::chrono::milliseconds pollInterval)
    {
        leaveTerminationSignalsToOtherThreads();
        try {
            startSweep(service, databaseName);
            // One question at a steady pace: the server the sweep already loads is not flooded.
            while (service.isRunning()) {
                // A wait instead of a sleep, so abandon() ends the pause at once.
                std::unique_lock lock(mutex);
                if (changed.wait_for(lock, pollInterval, [this] { return abandoned; }))
                    break;
            }
            // The condition does the reading; the body has nothing left to do.
            while (!isAbandoned() && !service.readOutput().endOfOutput) {
            }
            service.detach();
        } catch (...) {
            std::lock_guard lock(mutex);
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        // Set after a failure too, and after failure is stored, so done means ended, not
        // succeeded.
        done = true;
        changed.notify_all();
    }
};

Sweep::Sweep(Service service, const std::string& databaseName, std::chrono::milliseconds pollInterval)
    : m_state(std::make_shared<State>())
{
    m_state->service = std::move(service);
    // The thread's own share of the State keeps it alive when the Sweep goes first.
    m_thread = std::thread([state = m_state, databaseName, pollInterval] { state->run(databaseName, pollInterval); });
}

Sweep::~Sweep()
{
    if (!m_thread.joinable())
        return;   // abandoned
    // A zero timeout only asks; destroying a joinable std::thread would end the program.
    if (wait(std::chrono::milliseconds(0)))
        m_thread.join();
    else
        abandon();
}

bool Sweep::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [this] { return m_state->done; });
}

void Sweep::throwIfFailed()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->failure)
        std::rethrow_exception(m_state->failure);
}

void Sweep::abandon()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex, so the worker cannot miss it between its check and its wait.
        m_state->abandoned = true;
    }
    m_state->changed.notify_all();
    if (m_thread.joinable())
        m_thread.detach();
}

} // namespace fb
