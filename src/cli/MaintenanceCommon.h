#pragma once

#include "cli/Command.h"
#include "maintenance/Server.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string>

// What the maintenance commands (backup, restore, validate, shutdown, online, set) share:
// the server of the connection, an observer that prints the run, and the wait for a run
// that Ctrl-C can stop in order.
namespace cli {

maintenance::Server maintenanceServer(const Connection& connection);

// Prints a run as it goes when verbose: the service's lines and the program's own steps on
// standard output, each written whole. Ctrl-C asks it to stop (see runWatched).
class PrintingObserver : public maintenance::Observer {
public:
    explicit PrintingObserver(bool verbose) : m_verbose(verbose) {}
    void serviceLines(const std::vector<std::string>& lines) override;
    void step(const std::string& text) override;
    bool stopRequested() override { return m_stop; }
    void stoppable(bool can) override { m_stoppable = can; }

    void requestStop() { m_stop = true; }
    bool isStoppable() const { return m_stoppable; }

private:
    bool m_verbose;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stoppable{true};
};

// How a watched run ended.
struct Watched {
    int signal = 0;                  // the first termination signal that came, 0 when none
    bool leftToServer = false;       // the wait was broken off; the server goes on on its own
    std::exception_ptr failure;      // what the run threw
};

// Runs `run` on a thread of its own while this thread waits and watches for Ctrl-C (and the
// other termination signals). A first signal while the run can stop (observer.isStoppable())
// asks it to stop and tells `stopping` on standard error; the wait goes on, and a second
// signal ends the program at once. A signal while it cannot stop shuts the client library
// down, which breaks off the wait for the server: leftToServer.
Watched runWatched(const std::function<void()>& run, PrintingObserver& observer, const char* command,
                   const std::string& stopping);

// The end of a watched backup or restore: its summary on standard output and 0; after Ctrl-C
// that stopped it, "interrupted" with the summary and 128 + the signal; when the wait was
// broken off, that the server finishes the command's work on its own; a failure is thrown.
int finishWatched(const Watched& watched, const char* command, const std::string& summary);

// Reads an option's whole number: UsageError naming the option when it is not one from
// minimum to maximum.
int64_t optionNumber(const Invocation& call, const std::string& option, int64_t minimum, int64_t maximum);

// Reads an on/off option: "on", "off" (also yes/no, true/false, 1/0 in any case).
bool optionSwitch(const Invocation& call, const std::string& option);

} // namespace cli
