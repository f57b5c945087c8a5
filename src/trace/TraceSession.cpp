#include "trace/TraceSession.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Maintenance.h"
#include "fb/ServerProperties.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "maintenance/Server.h"

#include <ibase.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace trace {

namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a stopped session's output may take to come before the reader gives up
// on it and detaches (which ends the session too).
constexpr std::chrono::seconds OutputEndWait{10};
// How long a stop first takes what the server has written before it stops the session: one
// read that waits (a second) when the reader has kept up, more under a load it has not.
constexpr std::chrono::seconds DrainWait{3};

bool startsWith(const std::string& text, std::string_view start)
{
    return text.size() >= start.size() && std::string_view(text).substr(0, start.size()) == start;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::string osUserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    return std::to_string(::geteuid());
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !*name)
        return "localhost";
    return name;
}

} // namespace

fb::Service attachTraceService(const maintenance::Server& server)
{
    // Firebird 3 may give a session started through a bare "service_mgr" no events
    // (firebird#7518); the loopback reaches the same server through a named host.
    if (server.protocol == fb::TProtocol::Local)
        return fb::Service::attach("localhost:service_mgr", server.login);
    return fb::Service::attach(server.protocol, server.name, server.login);
}

std::vector<SessionInfo> listSessions(const maintenance::Server& server)
{
    fb::Service service = attachTraceService(server);
    service.start(fb::ServiceStart(isc_action_svc_trace_list).bytes());
    const std::vector<std::string> lines = fb::readToEnd(service);
    service.detach();
    return parseSessionList(lines);
}

std::string sessionName(const std::string& database)
{
    return "Vigilo: " + maintenance::fileName(database) + " (" + osUserName() + "@" + hostName() + ", pid "
           + std::to_string(::getpid()) + ")";
}

std::string databaseFileName(const maintenance::Server& server, const std::string& database)
{
    fb::Attachment att = server.attach(database);
    std::string name;
    {
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select mon$database_name from mon$database");
        q.execute();
        if (!q.fetch())
            throw fb::Error(0, "The server did not name the database " + database);
        name = q.text(0);
        q.closeCursor();
        tr.commit();
    }
    att.close();
    return name;
}

bool stopSession(const maintenance::Server& server, int64_t id)
{
    fb::Service service = attachTraceService(server);
    service.start(fb::ServiceStart(isc_action_svc_trace_stop)
                      .integer(isc_spb_trc_id, static_cast<uint32_t>(id))
                      .bytes());
    const std::vector<std::string> lines = fb::readToEnd(service);
    service.detach();
    // The server answers in words: "Trace session ID 5 stopped", "Trace session ID 5 not
    // found", "No permissions to stop other user trace session".
    const std::string session = "Trace session ID " + std::to_string(id);
    for (const std::string& line : lines) {
        if (startsWith(line, session + " stopped"))
            return true;
        if (startsWith(line, session + " not found"))
            return false;
    }
    const std::string said = joined(lines);
    throw fb::Error(0, said.empty() ? "The server did not answer the stop of trace session " + std::to_string(id)
                                    : said);
}

TraceSession TraceSession::start(const maintenance::Server& server, const TraceOptions& options)
{
    const std::string configuration = traceConfiguration(options);
    TraceSession session;
    session.m_parser = TraceParser(options.parameters);
    session.m_name = sessionName(options.database);
    session.m_service = attachTraceService(server);
    // The attached databases are told to an administrator only: the right that lets a
    // session see every user's attachments.
    session.m_seesAll = !fb::fetchServerProperties(session.m_service).versionOnly;
    session.m_service.start(fb::ServiceStart(isc_action_svc_trace_start)
                                .string(isc_spb_trc_name, session.m_name)
                                .string(isc_spb_trc_cfg, configuration)
                                .bytes());

    // The server answers "Trace session ID N started" in its first output; a configuration it
    // cannot read follows at once as a notice ("Error creating trace session for ...").
    std::vector<std::string> said;
    const auto deadline = Clock::now() + std::chrono::seconds(fb::connectTimeoutSeconds());
    bool ended = false;
    while (!session.m_parser.sessionId() && !ended) {
        if (Clock::now() >= deadline)
            throw fb::Error(0, "The server did not start the trace session within "
                                   + std::to_string(fb::connectTimeoutSeconds()) + " s");
        fb::Service::Output out = session.m_service.readOutput(1);
        said.insert(said.end(), out.lines.begin(), out.lines.end());
        session.m_parser.feed(out.lines, session.m_pending);
        ended = out.endOfOutput;
    }
    if (!session.m_parser.sessionId()) {
        const std::string words = joined(said);
        throw fb::Error(0, words.empty() ? "The server ended the trace session before it started" : words);
    }
    session.m_id = *session.m_parser.sessionId();
    if (ended)
        throw fb::Error(0, "The server ended trace session " + std::to_string(session.m_id) + " as it started");
    const std::vector<std::string> notices = session.m_parser.takeNotices();
    if (!notices.empty()) {
        // Refused configuration: the session is no use. It goes on its own attachment; the
        // reading one is detached with the session object.
        try {
            stopSession(server, session.m_id);
        } catch (const fb::Error&) {
            // detaching ends it as well; the server's words on the configuration matter more
        }
        throw fb::Error(0, joined(notices));
    }
    return session;
}

bool TraceSession::read(std::vector<TraceEvent>& events, int waitSeconds)
{
    if (!m_pending.empty()) {
        events.insert(events.end(), std::make_move_iterator(m_pending.begin()),
                      std::make_move_iterator(m_pending.end()));
        m_pending.clear();
    }
    fb::Service::Output out = m_service.readOutput(waitSeconds);
    m_caughtUp = !out.full;
    m_parser.feed(out.lines, events);
    if (out.endOfOutput) {
        m_parser.finish(events);
        return false;
    }
    return true;
}

void TraceSession::detach() { m_service.detach(); }

namespace {

// Hands what a read brought to the observer.
void deliver(TraceSession& session, std::vector<TraceEvent>& batch, TraceObserver& observer, TraceEnd& end)
{
    if (!batch.empty()) {
        end.events += batch.size();
        observer.events(batch);
        batch.clear();
    }
    const std::vector<std::string> notices = session.takeNotices();
    if (!notices.empty())
        observer.notices(notices);
}

} // namespace

TraceEnd runTrace(const maintenance::Server& server, const TraceOptions& options, TraceObserver& observer)
{
    TraceSession session = TraceSession::start(server, options);
    TraceEnd end;
    end.sessionId = session.id();
    observer.started(session);

    std::vector<TraceEvent> batch;
    std::exception_ptr failure;
    bool readable = true;   // the reading attachment still answers
    try {
        for (;;) {
            if (observer.stopRequested()) {
                // A stopped session's output ends where the server's reading of it stands, maybe
                // inside an event, and what the server wrote after that is gone: first take what
                // it has written so far, up to a read that waits and comes back not full.
                const auto until = Clock::now() + DrainWait;
                bool more = true;
                do {
                    more = session.read(batch, 1);
                    deliver(session, batch, observer, end);
                } while (more && !session.caughtUp() && Clock::now() < until);
                if (!more) {
                    end.ended = true;
                    readable = false;
                } else {
                    end.stopped = true;
                }
                break;
            }
            const bool more = session.read(batch, 1);
            deliver(session, batch, observer, end);
            if (!more) {
                end.ended = true;
                readable = false;
                break;
            }
        }
    } catch (const fb::Error& e) {
        deliver(session, batch, observer, end);
        if (e.connectionLost()) {
            // The server went, and the session with it: nobody is left to stop it.
            end.serverGone = true;
            end.error = e.what();
            end.skippedEvents = session.parser().skippedEvents();
            end.unreadableEvents = session.parser().unreadableEvents();
            end.cutOffEvents = session.parser().cutOffEvents();
            return end;
        }
        failure = std::current_exception();
        readable = false;
    } catch (...) {
        failure = std::current_exception();
        readable = false;
    }

    // Every other way out: stop it explicitly, take what it still wrote, detach, and make sure
    // the list no longer shows it.
    try {
        stopSession(server, end.sessionId);
        if (readable) {
            const auto deadline = Clock::now() + OutputEndWait;
            bool more = true;
            while (more && Clock::now() < deadline) {
                more = session.read(batch, 1);
                deliver(session, batch, observer, end);
            }
        }
        session.detach();
        for (const SessionInfo& s : listSessions(server)) {
            if (s.id == end.sessionId) {
                end.leftOnServer = true;
                stopSession(server, end.sessionId);
            }
        }
    } catch (const fb::Error& e) {
        deliver(session, batch, observer, end);
        if (e.connectionLost() && !failure) {
            end.serverGone = true;
            end.error = e.what();
        } else if (!failure) {
            failure = std::current_exception();
        }
    }
    end.skippedEvents = session.parser().skippedEvents();
    end.unreadableEvents = session.parser().unreadableEvents();
    end.cutOffEvents = session.parser().cutOffEvents();
    if (failure)
        std::rethrow_exception(failure);
    return end;
}

} // namespace trace
