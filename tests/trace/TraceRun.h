#pragma once

// What the trace tests against the server share: a trace run on a thread of its own that the
// test reads and stops, the sessions the server still lists, the server's own trace tool with
// a configuration file, and a user that is no administrator.
#include "support/Program.h"
#include "support/TestServer.h"

#include "maintenance/Server.h"
#include "trace/TraceSession.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tracetest {

// The test server through TCP, as the given login (the test's own by default).
maintenance::Server testServer(const fb::Login& login = testsupport::TestServer::get().login);

// trace::runTrace on a thread of its own, from the constructor until finish().
class TraceRun {
public:
    TraceRun(maintenance::Server server, trace::TraceOptions options);
    ~TraceRun();   // stops the run when the test did not
    TraceRun(const TraceRun&) = delete;
    TraceRun& operator=(const TraceRun&) = delete;

    // Waits until the session runs; false when the run ended or failed first, or the time ran out.
    bool waitStarted(std::chrono::seconds limit = std::chrono::seconds(30));
    int64_t sessionId() const;
    bool seesAllAttachments() const;

    // The events read so far.
    std::vector<trace::TraceEvent> events() const;
    // How many of them have this statement text exactly.
    size_t count(const std::string& sql) const;
    // Waits until the condition on the events holds (called with the run's lock held: it reads
    // the events it is given); false when the time ran out first.
    bool waitFor(const std::function<bool(const std::vector<trace::TraceEvent>&)>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(60));

    // Asks the run to stop, waits for it and returns how it ended; what it threw is thrown.
    trace::TraceEnd finish();
    // Waits for a run that ends by itself (the session stopped on the server).
    trace::TraceEnd waitForEnd();

private:
    class Observer;
    trace::TraceEnd join();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<trace::TraceEvent> m_events;
    bool m_started = false;
    bool m_finished = false;
    bool m_stop = false;
    int64_t m_sessionId = 0;
    bool m_seesAll = false;
    trace::TraceEnd m_end;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// How many of the events have this statement text exactly.
size_t countOf(const std::vector<trace::TraceEvent>& events, const std::string& sql);

// Whether the server still lists a session of this id, asked through the engine
// (listSessions) and through the server's own tool (fbtracemgr -list), both as the test's login,
// in lists of one moment. Throws std::runtime_error when the two keep disagreeing.
bool listed(int64_t sessionId, const std::string& host = testsupport::TestServer::get().host);

// "TCP host:service_mgr" of the test server, as fbtracemgr takes it.
std::string serviceManager(const std::string& host = testsupport::TestServer::get().host);

// Runs one statement on a new attachment as the given login.
void runStatement(const std::string& database, const fb::Login& login, const std::string& sql, int times = 1);

// Statements whose events read apart from the common ones, run on a new attachment: DDL and
// COMMIT RETAIN, which the server gives no number, and a select whose parameter's value runs
// over lines. Their texts, to look for in the events.
struct OddStatements {
    std::string ddl = "create table odd_rows (id integer, note varchar(40))";
    std::string comment = "comment on table odd_rows is 'a comment\n\nover lines'";
    std::string retain = "commit retain";
    std::string select = "select count(*) from odd_rows where note <> ?";
    std::string value = "two\n\nlines";   // the select's parameter
};
OddStatements runOddStatements(const std::string& database, const fb::Login& login);

// Checks the events of runOddStatements (the session kept the parameters): each read once,
// the DDL and COMMIT RETAIN without a statement number, the parameter whole. Firebird 3 traces
// no COMMIT RETAIN statement (retainTraced false: it is not looked for).
void expectOddStatements(const std::vector<trace::TraceEvent>& events, const OddStatements& odd, bool retainTraced);
// Whether the events hold all of them.
bool haveOddStatements(const std::vector<trace::TraceEvent>& events, const OddStatements& odd, bool retainTraced);

} // namespace tracetest
