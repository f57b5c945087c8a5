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
    // The look at a server that has been silent: a connection of its own to the service manager.
    std::unique_ptr<platform::Work> look;
    std::shared_ptr<std::atomic<Look>> looked;
    Clock::time_point lookStart{};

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
        // Breaks off every call that waits for the server, the run's and the look's.
        fb::shutdownClient();
        leaveBy = Clock::now() + LeaveWait;
    };
    const auto lastAnswer = [&] { return Clock::time_point(Clock::duration(m_lastAnswer.load(std::memory_order_relaxed))); };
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
            if (look && (look->isFinished() || now >= lookStart + silence + LookSlack)) {
                const bool noAnswer = !look->isFinished() || looked->load() == Look::NoAnswer;
                // An answer to the run meanwhile outweighs a look that got none.
                if (noAnswer && lastAnswer() <= lookStart)
                    leave("no answer from the server for " + wholeSeconds(now - lastAnswer()) + " s: the connection was cut");
                else if (!noAnswer)
                    m_lastAnswer.store(std::max(lastAnswer(), now).time_since_epoch().count());
                look.reset();   // one still running is let go: its connect timeout ends it
            } else if (!look && now >= lastAnswer() + silence && !lookBlocked(now)) {
                looked = std::make_shared<std::atomic<Look>>(Look::Running);
                lookStart = now;
                look = std::make_unique<platform::Work>([server = m_server, looked](platform::WorkControl&) {
                    try {
                        fb::Service service = server.attachService();
                        service.detach();
                        looked->store(Look::Answered);
                    } catch (const fb::Error& e) {
                        // A refusal is an answer too.
                        looked->store(e.connectionLost() || e.code() == isc_connect_reject ? Look::NoAnswer
                                                                                           : Look::Answered);
                    }
                });
                look->notifyOnFinish(&platform::DeferredTermination::wake);
            }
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
            if (look)
                earliest(next, lookStart + silence + LookSlack);
            else if (!lookBlocked(now))
                earliest(next, lastAnswer() + silence);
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
