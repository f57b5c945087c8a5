/*
 * Connects a maintenance run to the Runner that waits for it and turns the way it ended into
 * messages and an exit status. runWatched sets up the runner, hands it to the observer and copies
 * the ending into a Watched; finishWatched then reads that. During the run the observer prints
 * lines and passes on each answer of the server. The functions at the end read option values
 * strictly.
 */
#include "cli/MaintenanceCommon.h"

#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include <iostream>
#include <stdexcept>

namespace cli {

namespace {
// One lock for all observers, because they share standard output; it keeps the lines of one call
// together.
std::mutex g_output;
}

maintenance::Server maintenanceServer(const Connection& c) { return {c.protocol, c.server, c.login}; }

void PrintingObserver::serviceLines(const std::vector<std::string>& lines)
{
    // Reported before the verbose check, since a quiet run must count as answered too.
    if (m_runner)
        m_runner->answered();
    if (!m_verbose)
        return;
    std::lock_guard lock(g_output);
    for (const std::string& line : lines)
        std::cout << line << '\n';
    std::cout.flush();
}

void PrintingObserver::step(const std::string& text)
{
    if (!m_verbose)
        return;
    std::lock_guard lock(g_output);
    std::cout << text << '\n' << std::flush;
}

bool PrintingObserver::stopRequested()
{
    // Asked after every read of the service: the server has answered.
    if (m_runner)
        m_runner->answered();
    return m_stop;
}

void PrintingObserver::whatIfLeft(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    // Kept as well as passed on: the text may come before a runner is set, and watchedBy then
    // delivers it.
    m_ifLeft = text;
    if (m_runner)
        m_runner->ifLeft(text);
}

void PrintingObserver::watchedBy(Runner* runner)
{
    std::lock_guard lock(m_mutex);
    m_runner = runner;
    if (runner)
        runner->ifLeft(m_ifLeft);
}

WatchLimits deadlineOf(const Invocation& call, bool stopsInOrder)
{
    WatchLimits limits;
    limits.deadlineSeconds = durationOption(call, "deadline");
    limits.deadlineText = call.value("deadline").toStdString();
    limits.deadlineStops = stopsInOrder;
    return limits;
}

Watched runWatched(const maintenance::Server& server, const std::function<void()>& run, PrintingObserver& observer,
                   const char* command, const std::string& stopping, const WatchLimits& limits)
{
    Runner runner(command, server);
    runner.stopping = stopping;
    runner.stopInOrder = [&observer] {
        // False tells the runner that no orderly stop is possible; the request is then not made.
        if (!observer.isStoppable())
            return false;
        observer.requestStop();
        return true;
    };
    if (limits.deadlineSeconds)
        runner.setDeadline(*limits.deadlineSeconds, limits.deadlineText, limits.deadlineStops);
    // The runner is a local of this function, so the observer receives it just before the run and
    // gives it up once the wait is over.
    observer.watchedBy(&runner);
    const Ending ending = runner.run(run);
    observer.watchedBy(nullptr);

    Watched watched;
    watched.signal = ending.signal;
    watched.leftToServer = ending.left;
    watched.deadlinePassed = ending.deadlinePassed;
    watched.message = ending.message;
    watched.failure = ending.failure;
    // A run left because of a deadline or a stalled server has no signal to report, so its message
    // becomes the failure that finishWatched throws. With a signal the message alone is used.
    if (ending.left && !ending.signal)
        watched.failure = std::make_exception_ptr(std::runtime_error(ending.message));
    else if (ending.deadlinePassed && !ending.left)
        watched.message = "the deadline of " + limits.deadlineText + " passed";
    return watched;
}

// The order of the checks decides the result: a signal comes before a failure, and a failure
// before a deadline. Ctrl-C is signal 2 and gives 128 + 2 = 130.
int finishWatched(const Watched& watched, const char* command, const maintenance::Outcome outcome,
                  const std::string& summary)
{
    const std::string name = std::string("vigilo-cli ") + command + ": ";
    if (watched.signal) {
        if (watched.leftToServer) {
            std::cerr << name << watched.message << "\n";
            return 128 + watched.signal;
        }
        // The client library closes every connection itself on Ctrl-C, when a thread of its
        // own takes the signal: the run's failure then is no failure of the server.
        if (watched.failure)
            return interrupted(command, watched.signal,
                               ("; the server finishes the " + std::string(command) + " on its own").c_str());
        std::cerr << name << "interrupted; " << summary << "\n";
        return 128 + watched.signal;
    }
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    // A run that was done although the deadline had passed counts as a success and returns 0.
    if (watched.deadlinePassed && outcome != maintenance::Outcome::Done) {
        std::cerr << name << watched.message << "; " << summary << "\n";
        return 1;
    }
    std::cout << summary << "\n";
    return 0;
}

int64_t optionNumber(const Invocation& call, const std::string& option, int64_t minimum, int64_t maximum)
{
    const QString text = call.value(option);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // toLongLong accepts surrounding spaces and a plus sign, so " 5" and "+5" are refused
    // separately. Both limits are included in the range.
    if (!ok || text.trimmed() != text || text.startsWith(QLatin1Char('+')) || value < minimum || value > maximum)
        throw UsageError("--" + option + " takes a whole number from " + std::to_string(minimum) + " to "
                         + std::to_string(maximum) + ", not '" + text.toStdString() + "'");
    return value;
}

bool optionSwitch(const Invocation& call, const std::string& option)
{
    const QString text = call.value(option).toLower();
    if (text == QLatin1String("on") || text == QLatin1String("yes") || text == QLatin1String("true")
        || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("off") || text == QLatin1String("no") || text == QLatin1String("false")
        || text == QLatin1String("0"))
        return false;
    // Reads the value again so that the message shows it as typed, not in lower case.
    throw UsageError("--" + option + " takes on or off, not '" + call.value(option).toStdString() + "'");
}

} // namespace cli
