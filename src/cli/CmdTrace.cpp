// vigilo-cli trace: the statements of a database slower than a threshold, through a user trace
// session of the server, as they come and at the end grouped by statement.
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Messages.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "fb/Error.h"
#include "trace/Aggregate.h"
#include "trace/RecentEvents.h"
#include "trace/TraceSession.h"
#include "trace/TraceTexts.h"

#include <QJsonArray>

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Runs a trace session on the server, shows or collects its events and closes with a summary
// grouped by statement. cli::Runner drives the work and watches signals, the time limit and the
// server's silence. TraceOutput stands between the runner and trace::runTrace: it passes on signs
// of life, hands the stop request to the trace and gathers what the end needs. Once the run is
// over, runTraceCommand sorts out how it ended, then prints text or one JSON document. A failure
// after the session has started still leads to that output, while one before it is thrown.
QString q(const std::string& text) { return QString::fromStdString(text); }

// The terminal's width when standard output is one; 0 (nothing cut) otherwise.
int outputWidth()
{
    winsize size{};
    // The width is asked for only when standard output is a terminal, and a reported width of 0
    // columns counts as unknown. An 80-column terminal gives 80, while a pipe or a file gives 0,
    // so redirected statements are kept whole.
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

// Held by note() for the whole of a line, so that notes written from different threads do not mix.
// It does not cover other writers to standard error.
std::mutex g_errors;

// For the remarks that must not end up among the results on standard output. The text is brought
// onto one line, so one note is one line even when it carries a message from the server.
void note(const std::string& text)
{
    std::lock_guard lock(g_errors);
    std::cerr << "vigilo-cli trace: " << cli::oneLine(text) << "\n" << std::flush;
}

// What the run shows as it goes and keeps for the end. Used on the run's thread; read by the
// main thread once the run has ended. Tells the runner when --for ends (counted from the
// session's start), each answer of the server, and what becomes of the session if the tool
// leaves it.
class TraceOutput : public trace::TraceObserver {
public:
    // The runner is kept as a reference and has to outlive this object, which is why
    // runTraceCommand creates the runner first.
    TraceOutput(bool json, int width, std::optional<int64_t> forSeconds, cli::Runner& runner)
        : m_json(json), m_width(width), m_forSeconds(forSeconds), m_runner(runner)
    {
    }

    // Called when the session exists on the server. The time spent on connecting and finding the
    // database file therefore does not count towards --for.
    void started(const trace::TraceSession& session) override
    {
        // An id other than 0 is what isStarted() goes by, and with it the decision whether a later
        // failure is thrown or reported along with the captured events.
        m_sessionId = session.id();
        m_sessionName = session.name();
        m_limited = !session.seesAllAttachments();
        // Two clocks are read on purpose: the UTC date is for display, and the steady clock
        // measures the duration and sets the end. A correction of the system time during the trace
        // thus changes neither of the latter.
        m_startedAt = QDateTime::currentDateTimeUtc();
        m_start = Clock::now();
        m_runner.answered();
        // Set only now because the text needs the session's id, which tells the user which session
        // is meant if the tool goes away before it has ended.
        m_runner.ifLeft("the server ends trace session " + std::to_string(m_sessionId)
                        + " once it sees the connection gone");
        // With --for 10m the value is 600, and the runner is told to stop 600 seconds after
        // m_start. Without --for no end is set and the trace goes on until something else stops
        // it.
        if (m_forSeconds)
            m_runner.stopAt(m_start + std::chrono::seconds(*m_forSeconds));
        // In JSON mode nothing is said at the start. The limitation to the login's own statements
        // is then noted after the document has been printed.
        if (!m_json) {
            note("trace session " + std::to_string(m_sessionId) + " started; "
                 + (m_forSeconds ? "it ends after " + std::to_string(*m_forSeconds) + " s or on Ctrl-C"
                                 : std::string("Ctrl-C ends it")));
            if (m_limited)
                note(trace::OwnStatementsOnly);
        }
    }

    // The vector is not const because JSON mode moves the events out of it. The caller's elements
    // must not be relied on afterwards.
    void events(std::vector<trace::TraceEvent>& events) override
    {
        // The text of a batch is collected and written with one flush, so events appear as they
        // arrive without a flush for each of them.
        std::string text;
        for (trace::TraceEvent& e : events) {
            // The aggregate has to take the event first: the move into m_recent below leaves it
            // without its contents.
            m_aggregate.add(e);
            if (m_json)
                m_recent.add(std::move(e));
            else
                text += trace::eventText(e, m_width) + "\n";
        }
        if (!text.empty())
            std::cout << text << std::flush;
    }

    // Notices are kept in both modes. Text mode shows them at once, and JSON mode delivers them in
    // the document's "notices" array.
    void notices(const std::vector<std::string>& notices) override
    {
        for (const std::string& n : notices) {
            m_notices.push_back(n);
            if (!m_json)
                note("the server says: " + n);
        }
    }

    // Asked after every read of the session.
    bool stopRequested() override
    {
        // Being asked at all means that a read of the session has returned, so this counts as an
        // answer of the server. Without it, a quiet trace with no slow statements could look like
        // a server that has gone silent.
        m_runner.answered();
        return m_stop;
    }

    // Only sets a flag. The trace notices it the next time it calls stopRequested(), so the
    // session is stopped by the code that reads it.
    void requestStop() { m_stop = true; }

    // Called once the runner has returned, however the run ended. Until then m_end is not set and
    // seconds() gives no usable value.
    void ended() { m_endedAt = QDateTime::currentDateTimeUtc(); m_end = Clock::now(); }

    bool isStarted() const { return m_sessionId != 0; }
    int64_t sessionId() const { return m_sessionId; }
    const std::string& sessionName() const { return m_sessionName; }
    bool limited() const { return m_limited; }
    const trace::Aggregate& aggregate() const { return m_aggregate; }
    const trace::RecentEvents& recent() const { return m_recent; }
    const std::vector<std::string>& noticesKept() const { return m_notices; }
    const QDateTime& startedAt() const { return m_startedAt; }
    const QDateTime& endedAt() const { return m_endedAt; }
    // The difference of two steady-clock readings in fractions of a second. It covers the session
    // from its start until ended(), including the time that stopping took, so it can exceed --for:
    // the help's example shows 600.2 for 600.
    double seconds() const { return std::chrono::duration<double>(m_end - m_start).count(); }

private:
    bool m_json;
    int m_width;
    std::optional<int64_t> m_forSeconds;
    cli::Runner& m_runner;
    // Atomic because the stop may be requested from another thread than the one that polls it. The
    // other members need no lock as long as the main thread reads them only after the run.
    std::atomic<bool> m_stop{false};
    int64_t m_sessionId = 0;
    std::string m_sessionName;
    bool m_limited = false;
    QDateTime m_startedAt, m_endedAt;
    Clock::time_point m_start{}, m_end{};
    // Receives every event in both modes, so the summary covers the whole run even when older
    // single events have been dropped.
    trace::Aggregate m_aggregate;
    // Filled in JSON mode only. It holds a limited number of the newest events and counts those it
    // dropped, which bounds the memory that a long trace needs for them.
    trace::RecentEvents m_recent;
    std::vector<std::string> m_notices;
};

// ---- JSON ----------------------------------------------------------------------------

QJsonValue number(int64_t value) { return static_cast<qint64>(value); }

// Used for the entries of "events" as well as for the "slowest" of a group, so both have the same
// members and a change here shows in both.
QJsonObject jsonEvent(const trace::TraceEvent& e)
{
    const trace::TraceAttachment& a = e.attachment;
    // Stays an empty array when the event has no parameters, unlike the text members below, which
    // become null.
    QJsonArray parameters;
    for (const std::string& p : e.parameters)
        parameters.append(q(p));
    // What the server's report of the event does not say is null: the process of an attachment
    // it names without one, the transaction of a statement outside one, the plan when plans
    // were not asked for.
    return QJsonObject{
        {"serverLocalTime", cli::textOrNull(e.time)},
        {"kind", q(e.kind)},
        {"failed", e.failed},
        {"attachmentId", cli::idOrNull(a.id)},
        {"database", cli::textOrNull(a.database)},
        {"user", cli::textOrNull(a.user)},
        {"role", cli::textOrNull(a.role)},
        {"charset", cli::textOrNull(a.charset)},
        {"remoteProtocol", cli::textOrNull(a.protocol)},
        {"remoteAddress", cli::textOrNull(a.address)},
        {"remoteProcess", cli::textOrNull(a.process)},
        {"remotePid", cli::idOrNull(a.processId)},
        {"transactionId", cli::idOrNull(e.transactionId)},
        {"transactionOptions", cli::textOrNull(e.transactionOptions)},
        {"statementId", cli::idOrNull(e.statementId)},
        {"sqlText", cli::textOrNull(e.sql)},
        {"plan", cli::textOrNull(e.plan)},
        {"parameters", parameters},
        {"recordsFetched", number(e.recordsFetched)},
        {"elapsedMs", number(e.elapsedMs)},
        {"reads", number(e.reads)},
        {"writes", number(e.writes)},
        {"fetches", number(e.fetches)},
        {"marks", number(e.marks)},
    };
}

// The counts are cast because number() takes a signed 64-bit value. In the help's example, 2 runs
// with 2730 ms in total have a mean of 1365 ms, and the slowest run's 1480 ms is also the maximum.
QJsonObject jsonGroup(const trace::StatementGroup& g)
{
    return QJsonObject{
        {"sqlText", q(g.text)},
        {"count", number(static_cast<int64_t>(g.count))},
        {"failed", number(static_cast<int64_t>(g.failed))},
        {"totalMs", number(g.totalMs)},
        {"meanMs", g.meanMs},
        {"maxMs", number(g.maxMs)},
        {"p95Ms", number(g.p95Ms)},
        {"totalReads", number(g.totalReads)},
        {"totalFetches", number(g.totalFetches)},
        {"slowest", jsonEvent(g.slowest)},
    };
}

// Names the end of the run for the "end" member. The order of the tests decides when several
// apply, so the causes on the server's side come before Ctrl-C and the time limit.
const char* endName(const trace::TraceEnd& end, const cli::Ending& ending, bool interrupted)
{
    // Comes first because a run that was given up may not have returned from runTrace, in which
    // case the fields of end still have their initial values.
    if (ending.left)
        return "stalled";
    if (end.serverGone)
        return "serverGone";
    if (end.ended)
        return "stoppedOnServer";
    // The caller sets this only when there was no error, so Ctrl-C followed by a failure is not
    // called "interrupted".
    if (interrupted)
        return "interrupted";
    // "stopped" is what remains when no other cause applies, for instance after an exception
    // during the trace. The "error" member then carries the reason.
    return ending.timeUp ? "duration" : "stopped";
}

// Puts the whole run into one object. It is given the options as the user set them, and the
// resolved file name separately, so the document shows both the requested database and the file
// behind it.
QJsonObject jsonDocument(const std::string& database, const std::string& fileName, const trace::TraceOptions& options,
                         std::optional<int64_t> forSeconds, const TraceOutput& out, const trace::TraceEnd& end,
                         const cli::Ending& ending, bool interrupted, const std::string& error)
{
    QJsonArray statements;
    for (const trace::StatementGroup& g : out.aggregate().groups())
        statements.append(jsonGroup(g));
    QJsonArray events;   // oldest first
    // newest(0) is the latest event, so counting down gives the oldest first: with three events i
    // takes the values 2, 1 and 0. The comparison is made before the decrement, so the unsigned
    // index ends the loop correctly, also for an empty list.
    for (size_t i = out.recent().size(); i-- > 0;)
        events.append(jsonEvent(out.recent().newest(i)));
    QJsonArray notices;
    for (const std::string& n : out.noticesKept())
        notices.append(q(n));
    // "eventCount" comes from the aggregate and covers all events, while "eventsKept" covers those
    // in the array. With the cap of 10000 named in the help, 12000 events give 12000 counted,
    // 10000 kept and 2000 dropped.
    return QJsonObject{
        {"database", q(database)},
        {"databaseFile", cli::textOrNull(fileName)},
        {"options", QJsonObject{{"slowerThanMs", number(options.slowerThanMs)},
                                {"plans", options.plans},
                                {"parameters", options.parameters},
                                {"forSeconds", forSeconds ? number(*forSeconds) : QJsonValue(QJsonValue::Null)}}},
        {"sessionId", cli::idOrNull(out.sessionId())},
        {"sessionName", cli::textOrNull(out.sessionName())},
        {"limitedToOwnAttachments", out.limited()},
        {"startedAt", cli::isoUtc(out.startedAt())},
        {"endedAt", cli::isoUtc(out.endedAt())},
        {"durationSeconds", out.seconds()},
        {"end", endName(end, ending, interrupted)},
        {"error", cli::textOrNull(cli::oneLine(error))},
        {"eventCount", number(static_cast<int64_t>(out.aggregate().events()))},
        {"skippedEvents", number(static_cast<int64_t>(end.skippedEvents))},
        {"unreadableEvents", number(static_cast<int64_t>(end.unreadableEvents))},
        {"cutOffEvents", number(static_cast<int64_t>(end.cutOffEvents))},
        {"notices", notices},
        {"statements", statements},
        {"events", events},
        {"eventsKept", number(static_cast<int64_t>(out.recent().size()))},
        {"eventsDropped", number(static_cast<int64_t>(out.recent().dropped()))},
        {"eventsCap", number(static_cast<int64_t>(out.recent().cap()))},
    };
}

// ---- the run ---------------------------------------------------------------------------

int runTraceCommand(const cli::Invocation& call)
{
    const std::string database = call.argument(0);
    if (database.empty())
        throw cli::UsageError("DATABASE is empty");
    trace::TraceOptions options;
    // The option has a default of 1000 in the registration, so there is a number to read even when
    // it was not given. Zero is allowed and means every statement.
    options.slowerThanMs = cli::optionNumber(call, "slower-than", 0, trace::MaxThresholdMs);
    options.plans = call.isSet("plans");
    options.parameters = call.isSet("params");
    // Remains empty without --for, which is different from a duration of zero: an empty value sets
    // no end at all.
    const std::optional<int64_t> forSeconds = cli::durationOption(call, "for");
    const bool json = cli::wantsJson(call);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);

    // Ctrl-C and the end of --for ask the run to stop the session in order; a second Ctrl-C
    // ends the program at once. A stop the server does not complete within 5 s, or a server
    // that stopped answering, is given up: the connections are cut, which ends the session.
    cli::Runner runner("trace", server);
    TraceOutput out(json, outputWidth(), forSeconds, runner);
    runner.stopping = "stopping the trace session";
    // Runs when the runner wants the trace to end in order. It does not talk to the server itself
    // but leaves a request that the trace picks up after its next read.
    runner.stopInOrder = [&out] {
        out.requestStop();
        return true;
    };
    runner.setStopGrace(std::chrono::seconds(5));
    // Assigned only when runTrace returns. After an exception or a run that was given up it keeps
    // its initial values, so the code below looks at ending first.
    trace::TraceEnd end;
    std::string fileName;
    // All work with the server happens in here, including the lookup of the file name, so that the
    // runner's watch over signals and silence covers it from the start.
    const cli::Ending ending = runner.run([&] {
        // A copy, because the session needs the resolved file name in its options while the
        // originals are still used for the JSON document.
        trace::TraceOptions traced = options;
        try {
            fileName = trace::databaseFileName(server, database);
        } catch (const fb::Error& e) {
            // Puts the name the user typed in front of the server's message and keeps the error
            // code, so that callers which go by the code still can.
            throw fb::Error(e.code(), database + ": " + e.what());
        }
        traced.database = fileName;
        end = trace::runTrace(server, traced, out);
    });
    const int signal = ending.signal;
    const std::exception_ptr failure = ending.failure;
    // Has to come before any output, since the end time and the duration are read from it.
    out.ended();

    // From here on an error no longer ends the function once a session has started: it is kept as
    // text, the captured events are printed, and then it is reported. Without a session there is
    // nothing to print, so the error is thrown.
    std::string error;
    // Tested ahead of the failure, so a run that was given up is explained by the runner's own
    // message and not by an exception that may have come with it.
    if (ending.left) {
        if (!out.isStarted())
            throw std::runtime_error(ending.message);
        error = ending.message;
    } else if (failure) {
        if (!out.isStarted())
            std::rethrow_exception(failure);
        // Throwing the stored exception again is the way to get at its message, as an
        // exception_ptr gives no access to the object.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            error = e.what();
        }
    } else if (end.serverGone) {
        // The trace returned normally here but the server ended it early. The two cases are told
        // apart so that a lost connection does not read like a session somebody stopped.
        error = "the connection to the server was lost (" + end.error + "); the trace session ended with the server";
    } else if (end.ended) {
        error = "the server ended trace session " + std::to_string(end.sessionId)
                + " before the trace's end: it was stopped on the server";
    }
    // Ctrl-C counts as the cause only when the stop went well. With a signal and an error together
    // the run is reported as failed, with exit code 1 instead of the signal's code.
    const bool interrupted = signal != 0 && error.empty();

    int code = 0;
    if (json) {
        // When the document cannot be written the function ends here, as the notes that follow
        // would refer to output the user did not get.
        if (cli::printJson(jsonDocument(database, fileName, options, forSeconds, out, end, ending, interrupted, error))
            != 0)
            return 1;
        // The counterpart of the note that text mode gives at the start. It goes to standard error
        // and so does not disturb the document.
        if (out.limited())
            note(trace::OwnStatementsOnly);
    } else {
        const std::vector<trace::StatementGroup> groups = out.aggregate().groups();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", out.seconds());
        const uint64_t events = out.aggregate().events();
        // The leading blank line sets the summary apart from the events printed before it. The
        // width is asked for anew, so a terminal resized during the trace gets a table that fits.
        std::cout << "\nStatements by total time: " << events << (events == 1 ? " event in " : " events in ") << seconds
                  << " s, trace session " << out.sessionId() << "\n"
                  << trace::aggregateText(groups, outputWidth()) << std::flush;
        // Text mode has no fields for these counts, so they become notes. In JSON they are members
        // of the document, which is why this stands in the text branch only.
        if (end.skippedEvents || end.unreadableEvents)
            note(std::to_string(end.unreadableEvents) + " events could not be read, " + std::to_string(end.skippedEvents)
                 + " of other kinds were skipped");
        if (end.cutOffEvents)
            note("the server's output of the session ended inside an event, which is left out");
    }
    if (end.leftOnServer)
        note("the session was still listed after its stop and was stopped again");
    // The error is reported after the results, so it is the last thing on the terminal. It
    // outranks an interruption, and only one of the two sets the code.
    if (!error.empty()) {
        note(error);
        code = 1;
    } else if (interrupted) {
        code = cli::interrupted("trace", signal);
    }
    // A failed write to standard output turns even a good run into exit code 1, so that a script
    // does not take cut-off results for complete ones.
    return std::cout ? code : 1;
}

// Makes the command known through its constructor. The default of --slower-than is set here and
// not in runTraceCommand, so the threshold used when the option is missing is changed in this
// place, together with the help's example.
const cli::Registration registration({
    .name = "trace",
    .summary = "Trace the statements of a database that are slower than a threshold",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options =
        {
            {.name = "slower-than",
             .valueName = "MS",
             .description = "Trace the statements that take longer than MS milliseconds (0: every statement)",
             .defaultValue = "1000"},
            {.name = "for",
             .valueName = "DURATION",
             .description = "End the trace after DURATION, such as 30s, 10m, 1h or 1h30m (default: at Ctrl-C)"},
            {.name = "plans", .description = "Trace the plan of each statement"},
            {.name = "params",
             .description = "Trace the values of the statements' parameters, which may hold personal data"},
            cli::formatOption(),
        },
    .connects = true,
    .notes =
        "Starts a user trace session on the server (the trace service) for DATABASE alone, with the statements "
        "that finish after more than --slower-than milliseconds, and stops it at the end: after --for, on "
        "Ctrl-C, and when the tool fails. The text output prints each statement as the server reports it, and at "
        "the end the statements grouped by their text, sorted by their total time: count, failed runs, total, "
        "mean, largest and 95th percentile of the times in ms, page reads and fetches. --format json prints one "
        "document at the end instead: the statements grouped the same way and the newest 10,000 events; "
        "\"eventsDropped\" counts the older ones left out. The server writes an event's time in its own local "
        "time without a zone (\"serverLocalTime\"); the run's start and end are in UTC.\n\n"
        "Only SYSDBA or a login with the administrator role (RDB$ADMIN) sees the statements of every user; any "
        "other login's session sees its own attachments' statements only, and the tool says so on standard error "
        "(\"limitedToOwnAttachments\" in JSON). Parameters are left out unless --params is given: the server "
        "cuts them to the least it allows, and the tool neither keeps nor shows them.\n\n"
        "Every statement traced costs the server work: keep --slower-than high on a busy server.\n\n"
        "The end of --for stops the session in order. A stop the server does not complete within 5 s is given "
        "up, and so is a trace that hears nothing from the server for --timeout seconds while a new connection "
        "gets no answer within --timeout either (\"no answer from the server for N s\"): the tool cuts its "
        "connections, which ends the session on the server once it sees that, prints what was captured and says "
        "why (\"end\": \"stalled\" in JSON).\n\n"
        "Exit status: 0 when --for ended the trace; 130 after Ctrl-C stopped the session (a second Ctrl-C leaves "
        "at once); 1 on a failure (the server went away or stopped answering: what was captured is printed "
        "first); 2 on wrong usage.",
    .jsonExample = R"json({
  "database": "employee",
  "databaseFile": "/srv/db/employee.fdb",
  "options": {"slowerThanMs": 1000, "plans": false, "parameters": false, "forSeconds": 600},
  "sessionId": 5,
  "sessionName": "Vigilo: employee.fdb (maria@dbhost, pid 4711)",
  "limitedToOwnAttachments": false,
  "startedAt": "2027-01-04T12:47:23Z",
  "endedAt": "2027-01-04T12:57:23Z",
  "durationSeconds": 600.2,
  "end": "duration",
  "error": null,
  "eventCount": 2,
  "skippedEvents": 0,
  "unreadableEvents": 0,
  "cutOffEvents": 0,
  "notices": [],
  "statements": [
    {"sqlText": "select * from orders where customer = ?", "count": 2, "failed": 0, "totalMs": 2730,
     "meanMs": 1365, "maxMs": 1480, "p95Ms": 1480, "totalReads": 1840, "totalFetches": 90210,
     "slowest": {"serverLocalTime": "2027-01-04T13:49:30.7660", "kind": "EXECUTE_STATEMENT_FINISH",
                 "failed": false, "attachmentId": 31, "database": "/srv/db/employee.fdb", "user": "REPORTS",
                 "role": "NONE", "charset": "UTF8", "remoteProtocol": "TCPv4",
                 "remoteAddress": "10.1.2.3/39060", "remoteProcess": "/usr/bin/reports", "remotePid": 12345,
                 "transactionId": 173, "transactionOptions": "CONCURRENCY | WAIT | READ_WRITE",
                 "statementId": 27, "sqlText": "select * from orders where customer = ?", "plan": null,
                 "parameters": [], "recordsFetched": 310, "elapsedMs": 1480, "reads": 920, "writes": 0,
                 "fetches": 45105, "marks": 0}}
  ],
  "events": [
    {"serverLocalTime": "2027-01-04T13:49:30.7660", "kind": "EXECUTE_STATEMENT_FINISH", "failed": false,
     "attachmentId": 31, "database": "/srv/db/employee.fdb", "user": "REPORTS", "role": "NONE",
     "charset": "UTF8", "remoteProtocol": "TCPv4", "remoteAddress": "10.1.2.3/39060",
     "remoteProcess": "/usr/bin/reports", "remotePid": 12345, "transactionId": 173,
     "transactionOptions": "CONCURRENCY | WAIT | READ_WRITE", "statementId": 27,
     "sqlText": "select * from orders where customer = ?", "plan": null, "parameters": [],
     "recordsFetched": 310, "elapsedMs": 1480, "reads": 920, "writes": 0, "fetches": 45105, "marks": 0}
  ],
  "eventsKept": 2,
  "eventsDropped": 0,
  "eventsCap": 10000
})json",
    .run = &runTraceCommand,
});

} // namespace
