#include "cli/ServiceOutput.h"

#include "cli/StandardOutput.h"

#include "fb/CutConnections.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "platform/TerminationSignals.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>

namespace cli {

int interrupted(const char* command, int signal, const char* note)
{
    std::cerr << "vigilo-cli " << command << ": interrupted" << note << "\n";
    return 128 + signal;
}

namespace {

// Holds SIGPIPE back from this thread for the life of the object, so that a write to a
// closed pipe fails with EPIPE instead of ending the program at once: a Ctrl-C that
// ended the reader too must still be reported as the interruption it is. A SIGPIPE still
// held when the object goes is taken back unless keep() was called; keep() lets it end
// the program as it would have (exit 141, quietly).
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~PipeSignalHeld()
    {
        if (!m_keep) {
            const timespec now{};
            while (sigtimedwait(&m_pipe, nullptr, &now) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    void keep() { m_keep = true; }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_before{};
    bool m_keep = false;
};

} // namespace

int printServiceOutput(const char* command, fb::Service& service)
{
    // Ctrl-C cuts the connection, which breaks off a read that waits for the server.
    platform::DeferredTermination deferred([] { fb::cutEveryConnection(); });
    for (;;) {
        fb::Service::Output out;
        try {
            out = service.readOutput();
        } catch (const fb::Error&) {
            // The connection was cut on Ctrl-C: that is no failure.
            if (const int signal = deferred.signal())
                return interrupted(command, signal);
            throw;
        }
        int failure = 0;
        {
            PipeSignalHeld held;
            for (const std::string& line : out.lines)
                std::cout << line << '\n';
            std::cout.flush();
            if (!std::cout) {
                failure = standardOutputError() ? standardOutputError() : EIO;
                // Ctrl-C in a pipeline ends the reader too, and the failed write may be seen
                // before the signal is noted: a signal that comes with it is the reason.
                if (const int signal = deferred.signalWithin(std::chrono::milliseconds(500)))
                    return interrupted(command, signal);
                if (failure == EPIPE)
                    held.keep();   // a closed pipe alone ends the program quietly (141), as ever
            }
        }
        if (failure)
            return 1;   // main says "write error" with the reason
        if (out.endOfOutput) {
            service.detach();
            return 0;
        }
        if (const int signal = deferred.signal())
            return interrupted(command, signal);
    }
}

} // namespace cli
