#pragma once

#include "fb/Service.h"
#include "maintenance/Server.h"
#include "trace/TraceConfig.h"
#include "trace/TraceEvent.h"
#include "trace/TraceParser.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// User trace sessions through the server's services: start one for a database, read its
// events as they come, stop it on every way out and check that none of ours is left. Every
// call here talks to the server and waits for it: call them off the window's thread.
// Failures leave as fb::Error with the server's words, or this program's own.
namespace trace {

// A trace session as the server lists it (isc_action_svc_trace_list).
struct SessionInfo {
    int64_t id = 0;
    std::string name;
    std::string user;
    std::string date;    // as the server writes it: "2027-01-04 13:46:20"
    std::string flags;   // "active, trace"
};

// Attaches to the service manager for tracing: always through a named host
// ("localhost:service_mgr" for the protocol Local), since a session started through a bare
// "service_mgr" may be given no events by Firebird 3.
fb::Service attachTraceService(const maintenance::Server& server);

// The sessions the login may see: an administrator all, anyone else their own.
std::vector<SessionInfo> listSessions(const maintenance::Server& server);
// Parses the list's output lines (exposed for tests and the fuzz target).
std::vector<SessionInfo> parseSessionList(const std::vector<std::string>& lines);

// The name this program gives its sessions, so that they can be told apart in the list:
// "Vigilo: employee.fdb (user@host, pid N)".
std::string sessionName(const std::string& database);

// The database's file name exactly as the server names it in the trace (MON$DATABASE_NAME),
// read on a short attachment: also checks that the server knows the database and that the
// login may attach to it (fb::Error with the server's words otherwise). Takes a path or an
// alias.
std::string databaseFileName(const maintenance::Server& server, const std::string& database);

// Stops a session on an attachment of its own (isc_action_svc_trace_stop) and waits for the
// server's answer. May run on any thread, also while another reads the session. True when
// the server stopped it, false when it had no session of that id (any more); a refusal (the
// session of another user) is thrown with the server's words.
bool stopSession(const maintenance::Server& server, int64_t id);

// One running user trace session, read on the thread that started it. Move-only; the
// service attachment it reads on is detached when it goes, which also ends the session on
// the server (stop it explicitly first: runTrace does).
class TraceSession {
public:
    // Attaches, starts the session with a configuration built from the options and reads up
    // to the server's "Trace session ID N started" (within the connect time). Throws
    // fb::Error when the server refuses the session or its configuration, and
    // std::invalid_argument for options the configuration cannot carry.
    static TraceSession start(const maintenance::Server& server, const TraceOptions& options);

    int64_t id() const { return m_id; }
    const std::string& name() const { return m_name; }
    // Whether the server gives this session the statements of every user's attachments: only
    // an administrator's session (SYSDBA, or a login with the server's administrator role)
    // sees all; anyone else's sees their own attachments' statements only. Learnt at the
    // start from the service manager, which answers the list of attached databases only to
    // an administrator (the same right the trace checks).
    bool seesAllAttachments() const { return m_seesAll; }

    // Reads what output the server has, waiting at most waitSeconds; the events it completes
    // are appended. Returns false once the output has ended (the session was stopped, on the
    // server or by stopSession). Throws fb::Error (connectionLost() true when the server went
    // away; the session went with it).
    bool read(std::vector<TraceEvent>& events, int waitSeconds = 1);
    // Whether the last read took all the server had: its answer was not full.
    bool caughtUp() const { return m_caughtUp; }
    // The session's notices so far (see TraceParser::takeNotices).
    std::vector<std::string> takeNotices() { return m_parser.takeNotices(); }
    const TraceParser& parser() const { return m_parser; }

    // Detaches the reading attachment (the session ends on the server with it).
    void detach();

private:
    TraceSession() = default;
    fb::Service m_service;
    TraceParser m_parser;
    std::vector<TraceEvent> m_pending;   // events read with the start, handed on by the first read
    int64_t m_id = 0;
    std::string m_name;
    bool m_seesAll = false;
    bool m_caughtUp = false;
};

// What runTrace tells while it runs and what it asks. Called on runTrace's thread.
class TraceObserver {
public:
    virtual ~TraceObserver() = default;
    // The session runs (its id, name and whether it sees every user's statements are known).
    virtual void started(const TraceSession& session) { (void)session; }
    // Events as they were read, oldest first.
    virtual void events(std::vector<TraceEvent>& events) { (void)events; }
    // Notices of the server about the session (see TraceParser::takeNotices).
    virtual void notices(const std::vector<std::string>& notices) { (void)notices; }
    // Asked at least once a second: true ends the trace in order.
    virtual bool stopRequested() { return false; }
};

// How a trace run ended.
struct TraceEnd {
    bool stopped = false;        // it was asked to stop and stopped in order
    bool ended = false;          // the server ended the session by itself (someone stopped it)
    bool serverGone = false;     // the connection was lost: the session ended with the server
    std::string error;           // when serverGone: the client library's words
    bool leftOnServer = false;   // after the stop the list still showed the session (it was stopped again)
    int64_t sessionId = 0;
    uint64_t events = 0;
    uint64_t skippedEvents = 0;
    uint64_t unreadableEvents = 0;
    uint64_t cutOffEvents = 0;   // the last event, cut off by the end of the session's output
};

// Runs a trace from its start to its end on the calling thread: starts the session (a
// failure to start is thrown), reads it until the observer asks to stop, the server ends it
// or the server goes away. A stop that was asked for first reads what the server has written
// up to then (a read that waits a second and comes back not full, within a few seconds under
// load), since the server drops what it has not handed over when the session stops. On every
// way out but the last it stops the session explicitly on an
// attachment of its own, reads the output to its end, detaches, and checks with the list
// that no session of this id is left (stopping it again when one is). A failure while
// reading is thrown after the session was stopped.
TraceEnd runTrace(const maintenance::Server& server, const TraceOptions& options, TraceObserver& observer);

} // namespace trace
