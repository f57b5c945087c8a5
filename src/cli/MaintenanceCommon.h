#pragma once

#include "cli/Command.h"
#include "maintenance/Server.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// What the maintenance commands (backup, restore, validate, shutdown, online, set) share:
// the server of the connection, an observer that prints the run, and the wait for a run
// that Ctrl-C, a deadline or a stalled server can end (see cli::Runner).
namespace cli {

class Runner;

maintenance::Server maintenanceServer(const Connection& connection);

// Prints a run as it goes when verbose: the service's lines and the program's own steps on
// standard output, each written whole. Ctrl-C asks it to stop (see runWatched). It tells the
// runner of each answer of the server and what becomes of the run if the tool leaves it.
class PrintingObserver : public maintenance::Observer {
public:
    explicit PrintingObserver(bool verbose) : m_verbose(verbose) {}
    void serviceLines(const std::vector<std::string>& lines) override;
    void step(const std::string& text) override;
    bool stopRequested() override;
    void stoppable(bool can) override { m_stoppable = can; }
    void whatIfLeft(const std::string& text) override;

    void requestStop() { m_stop = true; }
    bool isStoppable() const { return m_stoppable; }
    // The runner that waits for the run; set before the run starts.
    void watchedBy(Runner* runner);

private:
    bool m_verbose;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stoppable{true};
    Runner* m_runner = nullptr;
    std::mutex m_mutex;
    std::string m_ifLeft;   // guarded by m_mutex
};

// How a watched run ended.
struct Watched {
    int signal = 0;                // the first termination signal that came, 0 when none
    bool leftToServer = false;     // the wait was given up; the server goes on on its own
    bool deadlinePassed = false;   // --deadline passed
    std::string message;           // when left: why, and what becomes of the run
    // What the run threw; for a run left without a signal (the deadline, a stalled server) an
    // error with the message.
    std::exception_ptr failure;
};

// The run's --deadline: whether given, and what it does.
struct WatchLimits {
    std::optional<int64_t> deadlineSeconds;
    std::string deadlineText;
    bool deadlineStops = false;   // the deadline stops the run in order (a backup); else it is left
};
// The --deadline of a command; UsageError when it is no duration.
WatchLimits deadlineOf(const Invocation& call, bool stopsInOrder);

// Runs `run` on a cli::Runner for `command`. A first signal while the run can stop
// (observer.isStoppable()) asks it to stop and tells `stopping` on standard error; the wait
// goes on, and a second signal ends the program at once after what becomes of the run. A
// signal while it cannot stop leaves it to the server: leftToServer.
Watched runWatched(const maintenance::Server& server, const std::function<void()>& run, PrintingObserver& observer,
                   const char* command, const std::string& stopping, const WatchLimits& limits = {});

// The end of a watched backup or restore: its summary on standard output and 0; after Ctrl-C
// that stopped it (or found it could not), "interrupted" with the summary and 128 + the
// signal; after a deadline that stopped it, the deadline and the summary on standard error
// and 1; when the wait was given up, why and what becomes of the run; a failure is thrown.
int finishWatched(const Watched& watched, const char* command, const maintenance::Outcome outcome,
                  const std::string& summary);

// Reads an option's whole number: UsageError naming the option when it is not one from
// minimum to maximum.
int64_t optionNumber(const Invocation& call, const std::string& option, int64_t minimum, int64_t maximum);

// Reads an on/off option: "on", "off" (also yes/no, true/false, 1/0 in any case).
bool optionSwitch(const Invocation& call, const std::string& option);

} // namespace cli
