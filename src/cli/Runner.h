#pragma once

#include "cli/Command.h"
#include "maintenance/Server.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The one way vigilo-cli waits for a run against the server: the run goes on a Work of its
// own while the command's thread sleeps until the run ends, a termination signal comes, a
// time the user gave is up, or the server stops answering.
namespace cli {

using Clock = std::chrono::steady_clock;

// The longest duration an option takes: a month (720h).
inline constexpr int64_t MaxDurationSeconds = 30LL * 24 * 3600;

// "30s", "10m", "1h", "1h30m", "2h5m10s": hours, minutes and seconds in that order, each at most
// once; nothing when the text is not such a duration, is 0 or is longer than 720h.
std::optional<int64_t> durationSeconds(const QString& text);
// A duration option's seconds (--for, --deadline); nothing when it is not given. Throws
// UsageError naming the option when its value is no duration.
std::optional<int64_t> durationOption(const Invocation& call, const std::string& option);
// The --deadline DURATION option of the runs that can take long, with what it does to them.
Option deadlineOption(const std::string& description);

// How a run ended.
struct Ending {
    std::exception_ptr failure;   // what the run threw (not when left)
    int signal = 0;               // the first termination signal, 0 when none came
    bool timeUp = false;          // the time of stopAt came
    bool deadlinePassed = false;  // the deadline passed
    // The runner stopped waiting for the server and shut the client library down, which broke
    // off the run's calls: on a signal to a run that could not stop in order, at a deadline
    // that does not stop in order, after a stop the server did not complete in time, or when
    // the server stopped answering. The server goes on with what it was doing on its own.
    bool left = false;
    // When left: why, and what becomes of the run's work: "no answer from the server for 21 s;
    // the server goes on with the backup and writes the whole file /srv/backup/sales.fbk".
    std::string message;
};

// Runs a command's work and waits for it, for the commands that wait on the server long:
//
// - Ctrl-C (or another termination signal) asks the run to stop in order (stopInOrder) and
//   says `stopping` on standard error; a run that cannot stop in order is left to the
//   server. A second signal ends the program at once, after "left at once" and what becomes
//   of the work (ifLeft).
// - stopAt (trace --for) asks the run to stop in order at that time; a stop the server has
//   not completed after the grace is given up: the run is left.
// - The deadline (--deadline) stops the run in order or leaves it, as the command chose; the
//   command fails either way.
// - A run that heard nothing from the server (answered) for the connect timeout (--timeout)
//   makes the runner connect to the server's service manager anew, bounded by that timeout
//   as every connection is; when the server does not answer that either, it has stalled: the
//   run is left, "no answer from the server for N s".
//
// Leaving shuts the client library down, which breaks off every call waiting for the server;
// a run that still has not ended 10 s later ends the program (exit 1, or 128 + the signal)
// after the message. run() itself returns only once the work has ended, so the work may use
// what the command's frame holds.
class Runner {
public:
    Runner(const char* command, maintenance::Server server);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Set before run(). Asks the run to stop in order and returns true; false when it cannot
    // stop now (the runner then leaves it). Called on the command's thread. Without it every
    // stop leaves the run.
    std::function<bool()> stopInOrder;
    // Said on standard error when a stop in order is asked: "stopping the trace session".
    std::string stopping;
    // The overall limit from run()'s start; `text` is how the user wrote it ("1h30m").
    void setDeadline(int64_t seconds, const std::string& text, bool stopsInOrder);
    // How long a stop in order at a time limit may take before the run is left (default 10 s).
    void setStopGrace(std::chrono::seconds grace) { m_grace = grace; }

    // From any thread while the run runs. At `when` the run is asked to stop in order.
    void stopAt(Clock::time_point when);
    // The server answered a call of the run.
    void answered();
    // What becomes of the run's work should the program stop waiting for it now: "the server
    // goes on with the backup and writes the whole file F". Empty: nothing of it goes on.
    void ifLeft(const std::string& note);

    Ending run(const std::function<void()>& work);

private:
    std::optional<Clock::time_point> stopTime();
    std::string note();
    void say(const std::string& text);

    std::string m_command;
    maintenance::Server m_server;
    std::optional<int64_t> m_deadlineSeconds;
    std::string m_deadlineText;
    bool m_deadlineStops = false;
    std::chrono::seconds m_grace{10};
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_stopAt;   // guarded by m_mutex
    std::string m_note;                          // guarded by m_mutex
    std::atomic<Clock::rep> m_lastAnswer{0};
};

} // namespace cli
