#include "cli/Runner.h"

#include "fb/Client.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "platform/TerminationSignals.h"
#include "platform/Work.h"

#include <QRegularExpression>

#include <ibase.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace cli {

namespace {

// How long a run may take to end after the client library's shutdown broke off its calls.
constexpr std::chrono::seconds LeaveWait{10};
// How much longer than the connect timeout a look at a silent server may take (its detach).
constexpr std::chrono::seconds LookSlack{5};

// What a look at the server found.
enum class Look { Running, Answered, NoAnswer };

std::string wholeSeconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(500)).count());
}

void earliest(std::optional<Clock::time_point>& next, std::optional<Clock::time_point> candidate)
{
    if (candidate && (!next || *candidate < *next))
        next = candidate;
}

// Watches a run for a server that stopped answering. The run's answers and the connections
// made (the run's and the look's) count as answers of the server; after `silence` without one
// a look decides: a connection of its own to the service manager, which a stalled server does
// not answer within the connect timeout either. A run that is connecting itself is bounded by
// its connect timeout: no look meanwhile.
class StallWatch {
public:
    StallWatch(maintenance::Server server, std::chrono::seconds silence, const std::atomic<Clock::rep>& answers)
        : m_server(std::move(server)), m_silence(silence), m_answers(answers)
    {
    }

    Clock::time_point lastAnswer() const
    {
        return std::max(Clock::time_point(Clock::duration(m_answers.load(std::memory_order_relaxed))),
                        fb::lastAttachMade());
    }

    // Looks at the time (a look may start when mayLook); returns how long the server has been
    // silent once it has stalled.
    std::optional<Clock::duration> check(Clock::time_point now, bool mayLook)
    {
        if (m_look) {
            if (!m_look->isFinished() && now < m_lookStart + m_silence + LookSlack)
                return std::nullopt;
            const bool noAnswer = !m_look->isFinished() || m_looked->load() == Look::NoAnswer;
            m_look.reset();   // one still running is let go: its connect timeout ends it
            // An answer to the run meanwhile outweighs a look that got none.
            if (noAnswer && lastAnswer() <= m_lookStart)
                return now - lastAnswer();
            return std::nullopt;
        }
        if (now < lastAnswer() + m_silence)
            return std::nullopt;
        if (fb::attachesUnderWay() > 0) {
            if (!m_connectingSeen || now >= *m_connectingSeen + m_silence)
                m_connectingSeen = now;
            return std::nullopt;
        }
        m_connectingSeen.reset();
        if (mayLook)
            startLook(now);
        return std::nullopt;
    }

    // When check() is due next; nothing while it waits for the run's next answer alone.
    std::optional<Clock::time_point> due(Clock::time_point now) const
    {
        if (m_look)
            return m_lookStart + m_silence + LookSlack;
        if (now < lastAnswer() + m_silence)
            return lastAnswer() + m_silence;
        if (m_connectingSeen)
            return *m_connectingSeen + m_silence;
        return std::nullopt;
    }

private:
    void startLook(Clock::time_point now)
    {
        auto looked = std::make_shared<std::atomic<Look>>(Look::Running);
        m_looked = looked;
        m_lookStart = now;
        m_look = std::make_unique<platform::Work>([server = m_server, looked](platform::WorkControl&) {
            try {
                fb::Service service = server.attachService();
                service.detach();
                looked->store(Look::Answered);
            } catch (const fb::Error& e) {
                // A refusal is an answer too.
                looked->store(e.connectionLost() || e.code() == isc_connect_reject ? Look::NoAnswer : Look::Answered);
            }
        });
        m_look->notifyOnFinish(&platform::DeferredTermination::wake);
    }

    maintenance::Server m_server;
    std::chrono::seconds m_silence;
    const std::atomic<Clock::rep>& m_answers;
    std::unique_ptr<platform::Work> m_look;
    std::shared_ptr<std::atomic<Look>> m_looked;
    Clock::time_point m_lookStart{};
    std::optional<Clock::time_point> m_connectingSeen;
};

} // namespace

std::optional<int64_t> durationSeconds(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\d{1,7})h)?(?:(\\d{1,9})m)?(?:(\\d{1,10})s)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (text.isEmpty() || !m.hasMatch())
        return std::nullopt;
    const int64_t seconds = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60
                            + m.captured(3).toLongLong();
    if (seconds <= 0 || seconds > MaxDurationSeconds)
        return std::nullopt;
    return seconds;
}

std::optional<int64_t> durationOption(const Invocation& call, const std::string& option)
{
    if (!call.isSet(option))
        return std::nullopt;
    const std::optional<int64_t> seconds = durationSeconds(call.value(option));
    if (!seconds)
        throw UsageError("--" + option + " takes a duration such as 30s, 10m, 1h or 1h30m (at most 720h), not '"
                         + call.value(option).toStdString() + "'");
    return seconds;
}

Option deadlineOption(const std::string& description)
{
    return {.name = "deadline", .valueName = "DURATION", .description = description};
}

Runner::Runner(const char* command, maintenance::Server server) : m_command(command), m_server(std::move(server)) {}

Runner::~Runner() { platform::DeferredTermination::setLeavingNote({}); }

void Runner::setDeadline(int64_t seconds, const std::string& text, bool stopsInOrder)
{
    m_deadlineSeconds = seconds;
    m_deadlineText = text;
    m_deadlineStops = stopsInOrder;
}

void Runner::stopAt(Clock::time_point when)
{
    {
        std::lock_guard lock(m_mutex);
        m_stopAt = when;
    }
    platform::DeferredTermination::wake();
}

void Runner::answered() { m_lastAnswer.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

void Runner::ifLeft(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_note = text;
    platform::DeferredTermination::setLeavingNote("vigilo-cli " + m_command + ": left at once"
                                                  + (text.empty() ? std::string() : "; " + text));
}

std::optional<Clock::time_point> Runner::stopTime()
{
    std::lock_guard lock(m_mutex);
    return m_stopAt;
}

std::string Runner::note()
{
    std::lock_guard lock(m_mutex);
    return m_note;
}

void Runner::say(const std::string& text) { std::cerr << ("vigilo-cli " + m_command + ": " + text + "\n") << std::flush; }

Ending Runner::run(const std::function<void()>& work)
{
    // Signals are held back from this thread and from the run's, and taken by the wait below.
    platform::DeferredTermination deferred;
    ifLeft(note());
    const Clock::time_point start = Clock::now();
    answered();
    platform::Work job([work](platform::WorkControl&) { work(); });
    job.notifyOnFinish(&platform::DeferredTermination::wake);

    const std::chrono::seconds silence{fb::connectTimeoutSeconds()};
    const std::optional<Clock::time_point> deadline =
        m_deadlineSeconds ? std::optional(start + std::chrono::seconds(*m_deadlineSeconds)) : std::nullopt;
    Ending ending;
    bool stopAsked = false;
    std::optional<Clock::time_point> graceEnd;
    std::optional<Clock::time_point> leaveBy;
    StallWatch stalls(m_server, silence, m_lastAnswer);

    const auto askStop = [&] {
        if (!stopAsked && stopInOrder && stopInOrder())
            stopAsked = true;
        return stopAsked;
    };
    const auto leave = [&](const std::string& why) {
        if (ending.left)
            return;
        ending.left = true;
        const std::string what = note();
        ending.message = why + (what.empty() ? std::string() : "; " + what);
        // Breaks off every call that waits for the server, the run's and a look's.
        fb::shutdownClient();
        leaveBy = Clock::now() + LeaveWait;
    };
    // When the runner will leave a run whose stop in order does not complete (or that a deadline
    // leaves): a look at the server is not started when that comes first, since the client
    // library's shutdown waits for a connection still being made.
    const auto lookBlocked = [&](Clock::time_point now) {
        std::optional<Clock::time_point> at = graceEnd;
        if (deadline && !ending.deadlinePassed)
            earliest(at, m_deadlineStops ? *deadline + m_grace : *deadline);
        if (const std::optional<Clock::time_point> stopAtTime = stopTime(); stopAtTime && !ending.timeUp)
            earliest(at, *stopAtTime + m_grace);
        return at && *at <= now + silence + LookSlack;
    };

    while (!job.isFinished()) {
        const Clock::time_point now = Clock::now();
        if (leaveBy && now >= *leaveBy) {
            // The run did not let go of the server even after the shutdown: the program ends
            // without it (its thread would keep the process from ending).
            std::cout.flush();
            say(ending.message);
            ::_exit(ending.signal ? 128 + ending.signal : 1);
        }
        const std::optional<Clock::time_point> stopAtTime = stopTime();
        if (!ending.left && stopAtTime && now >= *stopAtTime && !ending.timeUp) {
            ending.timeUp = true;
            if (askStop())
                earliest(graceEnd, now + m_grace);
            else
                leave("the time is up: stopped waiting");
        }
        if (!ending.left && deadline && now >= *deadline && !ending.deadlinePassed) {
            ending.deadlinePassed = true;
            const std::string passed = "the deadline of " + m_deadlineText + " passed";
            if (m_deadlineStops && askStop()) {
                say(passed + ": " + stopping);
                earliest(graceEnd, now + m_grace);
            } else {
                leave(passed + ": stopped waiting");
            }
        }
        if (!ending.left && graceEnd && now >= *graceEnd)
            leave("the server did not complete the stop within " + std::to_string(m_grace.count())
                  + " s: the connection was cut");
        if (!ending.left) {
            if (const std::optional<Clock::duration> silent = stalls.check(now, !lookBlocked(now)))
                leave("no answer from the server for " + wholeSeconds(*silent) + " s: the connection was cut");
        }
        if (job.isFinished())
            break;

        std::optional<Clock::time_point> next = leaveBy;
        if (!ending.left) {
            if (!ending.timeUp)
                earliest(next, stopAtTime);
            if (!ending.deadlinePassed)
                earliest(next, deadline);
            earliest(next, graceEnd);
            earliest(next, stalls.due(now));
        }
        const int signal = deferred.waitForSignal(next);
        if (signal && !ending.signal) {
            ending.signal = signal;
            if (!ending.left) {
                if (stopAsked || askStop())
                    say(stopping + " (press Ctrl-C again to leave at once)");
                else
                    leave("interrupted");
            }
        }
    }
    if (!ending.left)
        ending.failure = job.failure();
    return ending;
}

} // namespace cli
