#include "cli/MaintenanceCommon.h"

#include "cli/ServiceOutput.h"
#include "fb/Client.h"
#include "platform/TerminationSignals.h"
#include "platform/Work.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

namespace cli {

namespace {
std::mutex g_output;
}

maintenance::Server maintenanceServer(const Connection& c) { return {c.protocol, c.server, c.login}; }

void PrintingObserver::serviceLines(const std::vector<std::string>& lines)
{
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

Watched runWatched(const std::function<void()>& run, PrintingObserver& observer, const char* command,
                   const std::string& stopping)
{
    platform::DeferredTermination deferred;
    platform::Work work([run](platform::WorkControl&) { run(); });
    Watched watched;
    while (!work.isFinished()) {
        if (!watched.signal) {
            if (const int signal = deferred.signal()) {
                watched.signal = signal;
                if (observer.isStoppable()) {
                    observer.requestStop();
                    std::lock_guard lock(g_output);
                    std::cerr << "vigilo-cli " << command << ": " << stopping << " (press Ctrl-C again to leave "
                              << "at once)\n";
                } else {
                    // The client library's shutdown breaks off the wait for the server.
                    watched.leftToServer = true;
                    fb::shutdownClient();
                }
            }
        } else {
            deferred.exitOnAnotherSignal();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(watched.leftToServer ? 10 : 100));
    }
    watched.failure = work.failure();
    return watched;
}

int finishWatched(const Watched& watched, const char* command, const std::string& summary)
{
    if (watched.signal) {
        if (watched.failure || watched.leftToServer)
            return interrupted(command, watched.signal,
                               ("; the server finishes the " + std::string(command) + " on its own").c_str());
        std::cerr << "vigilo-cli " << command << ": interrupted; " << summary << "\n";
        return 128 + watched.signal;
    }
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    std::cout << summary << "\n";
    return 0;
}

int64_t optionNumber(const Invocation& call, const std::string& option, int64_t minimum, int64_t maximum)
{
    const QString text = call.value(option);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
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
    throw UsageError("--" + option + " takes on or off, not '" + call.value(option).toStdString() + "'");
}

} // namespace cli
