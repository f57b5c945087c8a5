#pragma once

#include "fb/Service.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace fb {

// A sweep of a database (startSweep) run on a thread of its own. Firebird 3 answers the start
// request of a sweep only when the sweep has ended, so whoever waits for it must not be held
// by that request: the window has to stay responsive, a command line has to see Ctrl-C.
// Should the server answer the start earlier, the thread asks every pollInterval whether the
// sweep still runs. Then it reads the service's output to its end (a failed sweep says so
// there) and detaches.
class Sweep {
public:
    // Starts the sweep on an attached service manager, which the sweep's thread takes over.
    Sweep(Service service, const std::string& databaseName, std::chrono::milliseconds pollInterval);
    // Waits for the thread once the sweep has ended; an unfinished sweep is abandoned.
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Waits at most `timeout` for the end of the sweep; true once it has ended.
    bool wait(std::chrono::milliseconds timeout);
    // After the end: throws the failure of the sweep (fb::Error as the server gave it), if any.
    void throwIfFailed();
    // Stops waiting for the sweep: the thread lets go of the service as soon as the server
    // answers, on its own; the server finishes the sweep.
    void abandon();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace fb
