/*
 * Runs a trace on a background thread and lets a test watch it, wait on it and end it, with
 * helpers that produce statements to trace and check what was read of them. The thread calls
 * trace::runTrace with an Observer, which puts the session's details and events into the TraceRun
 * under m_mutex and signals m_changed; the test's accessors and waits read that state under the
 * same mutex. The way back is m_stop, which the Observer reports when the trace asks. A test first
 * waits for the start, then causes statements, waits for their events, and ends the run once by
 * finish() or waitForEnd().
 */
#include "trace/TraceRun.h"

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace tracetest {

using testsupport::TestServer;

maintenance::Server testServer(const fb::Login& login)
{
    return {fb::TProtocol::TCP, TestServer::get().host, login};
}

class TraceRun::Observer : public trace::TraceObserver {
public:
    explicit Observer(TraceRun& run) : m_run(run) {}
    void started(const trace::TraceSession& session) override
    {
        std::lock_guard lock(m_run.m_mutex);
        m_run.m_started = true;
        m_run.m_sessionId = session.id();
        m_run.m_seesAll = session.seesAllAttachments();
        m_run.m_changed.notify_all();
    }
    void events(std::vector<trace::TraceEvent>& events) override
    {
        std::lock_guard lock(m_run.m_mutex);
        // Appended as copies, so m_events keeps the events of all batches in the order they were
        // handed over.
        m_run.m_events.insert(m_run.m_events.end(), events.begin(), events.end());
        m_run.m_changed.notify_all();
    }
    bool stopRequested() override
    {
        std::lock_guard lock(m_run.m_mutex);
        return m_run.m_stop;
    }

private:
    TraceRun& m_run;
};

// The thread starts in the body, when all members it writes to are already initialised. It
// captures this, which is why the destructor has to join it.
TraceRun::TraceRun(maintenance::Server server, trace::TraceOptions options)
{
    m_thread = std::thread([this, server = std::move(server), options = std::move(options)] {
        Observer observer(*this);
        trace::TraceEnd end;
        std::exception_ptr failure;
        try {
            end = trace::runTrace(server, options, observer);
        } catch (...) {
            // An exception leaving the thread's function would terminate the whole test program,
            // so it is kept here and join() throws it again on the test's thread.
            failure = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_end = end;
        m_failure = failure;
        // Set after success and failure alike, so that a wait on m_changed ends early when no more
        // events can come.
        m_finished = true;
        m_changed.notify_all();
    });
}

TraceRun::~TraceRun()
{
    // After finish() or waitForEnd() the thread is no longer joinable and nothing is left to do.
    // This path serves a test that returned early, for instance from a failed ASSERT.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_thread.join();
    }
}

bool TraceRun::waitStarted(std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_started || m_finished; });
    // A session that started but has already ended gives false too.
    return m_started && !m_finished;
}

int64_t TraceRun::sessionId() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionId;
}

bool TraceRun::seesAllAttachments() const
{
    std::lock_guard lock(m_mutex);
    return m_seesAll;
}

std::vector<trace::TraceEvent> TraceRun::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

size_t countOf(const std::vector<trace::TraceEvent>& events, const std::string& sql)
{
    size_t n = 0;
    for (const trace::TraceEvent& e : events)
        n += e.sql == sql ? 1 : 0;
    return n;
}

size_t TraceRun::count(const std::string& sql) const
{
    std::lock_guard lock(m_mutex);
    return countOf(m_events, sql);
}

bool TraceRun::waitFor(const std::function<bool(const std::vector<trace::TraceEvent>&)>& condition,
                       std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    // The wait also ends when the run does, so the condition is asked once more to tell the two
    // apart. The lock is held during both calls: a condition calling count() or events() on this
    // run would lock the mutex a second time.
    return m_changed.wait_for(lock, limit, [&] { return condition(m_events) || m_finished; }) && condition(m_events);
}

trace::TraceEnd TraceRun::join()
{
    // Joined before locking, because the thread needs the mutex to store its result; the other
    // order would deadlock. A second call would throw std::system_error, as the thread is no
    // longer joinable.
    m_thread.join();
    std::lock_guard lock(m_mutex);
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_end;
}

trace::TraceEnd TraceRun::finish()
{
    {
        // The inner block releases the mutex before join() takes it again.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    return join();
}

trace::TraceEnd TraceRun::waitForEnd() { return join(); }

std::string serviceManager(const std::string& host) { return host + ":service_mgr"; }

bool listed(int64_t sessionId, const std::string& host)
{
    const auto ours = [&] {
        bool found = false;
        for (const trace::SessionInfo& s : trace::listSessions({fb::TProtocol::TCP, host, TestServer::get().login}))
            found = found || s.id == sessionId;
        return found;
    };
    const auto theTools = [&] {
        const testsupport::ProgramResult r =
            testsupport::runWithTestLogin("fbtracemgr", {"-se", serviceManager(host), "-list"});
        if (r.exitCode != 0)
            throw std::runtime_error("fbtracemgr -list failed: " + r.out + r.err);
        return r.out;
    };
    // The two lists are taken one after the other, and a session may start or end between
    // them (the server ends one after its reader left, at a moment of its own). The tool's list
    // is taken between two of ours: when all three agree, they tell of one moment. Otherwise
    // the lists are taken again: a disagreement counts only when it lasts.
    const std::string line = "Session ID: " + std::to_string(sessionId) + "\n";
    std::string seen, tools;
    for (int round = 0; round < 20; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool before = ours();
        tools = theTools();
        const bool byTool = tools.find(line) != std::string::npos;
        const bool after = ours();
        // With listed/not listed/not listed the session ended between the lists, so another round
        // follows after 200 ms; not listed three times then returns false.
        if (before == byTool && byTool == after)
            return after;
        seen += std::string(seen.empty() ? "" : ", ") + (before ? "listed" : "not listed") + "/"
              + (byTool ? "listed" : "not listed") + "/" + (after ? "listed" : "not listed");
    }
    throw std::runtime_error("listSessions and fbtracemgr -list disagree on session " + std::to_string(sessionId)
                             + " (listSessions/fbtracemgr/listSessions: " + seen + "); fbtracemgr last said:\n"
                             + tools);
}

void runStatement(const std::string& database, const fb::Login& login, const std::string& sql, int times)
{
    fb::Attachment att = fb::Attachment::open(database, login);
    {
        // The block destroys the statement and the transaction before the attachment is closed.
        fb::Transaction tr(att);
        fb::Statement q(tr, sql);
        for (int i = 0; i < times; ++i) {
            q.execute();
            while (q.fetch()) {
            }
        }
        tr.commit();
    }
    att.close();
}

OddStatements runOddStatements(const std::string& database, const fb::Login& login)
{
    const OddStatements odd;
    fb::Attachment att = fb::Attachment::open(database, login);
    {
        // The table is committed in a transaction of its own, since the select below can be
        // prepared only once the table exists.
        fb::Transaction tr(att);
        fb::executeImmediate(tr, odd.ddl);
        tr.commit();
    }
    {
        fb::Transaction tr(att);
        fb::executeImmediate(tr, odd.comment);
        fb::executeImmediate(tr, odd.retain);
        fb::Statement q(tr, odd.select);
        q.bind(0, odd.value);
        q.execute();
        while (q.fetch()) {
        }
        tr.commit();
    }
    att.close();
    return odd;
}

bool haveOddStatements(const std::vector<trace::TraceEvent>& events, const OddStatements& odd, bool retainTraced)
{
    // One event of each is enough here, which suits a wait; expectOddStatements checks that there
    // is exactly one.
    return countOf(events, odd.ddl) && countOf(events, odd.comment) && (!retainTraced || countOf(events, odd.retain))
           && countOf(events, odd.select);
}

void expectOddStatements(const std::vector<trace::TraceEvent>& events, const OddStatements& odd, bool retainTraced)
{
    for (const std::string* sql : {&odd.ddl, &odd.comment, &odd.select})
        EXPECT_EQ(countOf(events, *sql), 1u) << *sql;
    if (retainTraced) {
        EXPECT_EQ(countOf(events, odd.retain), 1u) << odd.retain;
    }
    for (const trace::TraceEvent& e : events) {
        SCOPED_TRACE(e.sql);
        if (e.sql == odd.ddl || e.sql == odd.comment || e.sql == odd.retain) {
            EXPECT_EQ(e.statementId, 0);
            EXPECT_GT(e.transactionId, 0);
            EXPECT_TRUE(e.parameters.empty());
        } else if (e.sql == odd.select) {
            EXPECT_GT(e.statementId, 0);
            EXPECT_GT(e.initialTransactionId, 0) << "the select runs in the transaction COMMIT RETAIN renumbered";
            EXPECT_LT(e.initialTransactionId, e.transactionId);
            // ASSERT leaves the function on failure, so parameters[0] is not read from an empty
            // list.
            ASSERT_EQ(e.parameters.size(), 1u);
            // Only the start and the end are compared, which leaves the declared length open while
            // the value must still come whole, with its line breaks.
            EXPECT_TRUE(e.parameters[0].starts_with("param0 = varchar(")) << e.parameters[0];
            EXPECT_TRUE(e.parameters[0].ends_with(", \"" + odd.value + "\"")) << e.parameters[0];
            EXPECT_EQ(e.recordsFetched, 1);
        }
    }
}

} // namespace tracetest
