#pragma once

#include <array>
#include <chrono>
#include <string>

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
class IStatus;
class CheckStatusWrapper;
}

namespace fb {

// Login used for every attachment: user name and password as the user typed them.
struct Login {
    std::string user;
    std::string password;
};

// Seconds after which an attachment to a server that does not answer gives up, unless the
// program chose another bound.
inline constexpr int ConnectTimeoutSeconds = 10;

// The bound of every attachment made from now on (database and service manager), in
// seconds, at least 1; for the whole process (vigilo-cli --timeout).
void setConnectTimeoutSeconds(int seconds);
int connectTimeoutSeconds();

// Runs an attach call of the client library (a database or the service manager) and
// turns the failure of a server that took the connection but never answered into
// fb::Error "timed out after N s connecting to SERVER". The client library gives up on
// such a server after connectTimeoutSeconds() with "connection rejected by remote
// interface" or a network error; a failure before that time (a refused port, a wrong
// password) is passed on as it came.
void attachOrExplain(const std::string& connectionString, void (*attach)(void*), void* context);
template <class Attach>
void attachOrExplain(const std::string& connectionString, Attach&& attach)
{
    attachOrExplain(connectionString, [](void* c) { (*static_cast<Attach*>(c))(); }, &attach);
}

// The port the client library reaches a server at when its name gives none: the
// RemoteServicePort of the library's firebird.conf, else Firebird's registered port 3050.
int defaultServerPort();

// The attach calls of attachOrExplain under way in this process now, and when one last
// succeeded: a connection being made ends by its connect timeout, and one that was made is
// an answer of the server (vigilo-cli's runner watches both for a server that stalls).
int attachesUnderWay();
std::chrono::steady_clock::time_point lastAttachMade();

// Configuration given with every attachment: plain database paths and "service_mgr"
// reach the server on this machine over loopback, never an in-process engine, so the
// server's own view (its attachments, its users) is what the program shows.
inline constexpr const char* AttachmentConfig = "Providers=Remote,Loopback";

// Threads: the client library may be called from any thread. Each object of this layer
// (Attachment, Transaction, Statement, Service, Extract, ...) is used by one thread at a
// time; it may pass to another thread once the first is done with it, the handover being
// ordered by a thread's start or end or a mutex (the window hands its service to a worker
// for a refresh and waits for it). Values such as Login, DatabaseHeader, ServerProperties
// and Error are plain data and may be copied to any thread.

// Access to the client library's master interface.
class Client {
public:
    Firebird::IMaster* master() const { return m_master; }
    Firebird::IUtil* util() const { return m_util; }
    Firebird::IProvider* dispatcher() const { return m_provider; }

private:
    friend Client& client();
    Client();
    Firebird::IMaster* m_master;
    Firebird::IUtil* m_util;
    Firebird::IProvider* m_provider;
};

Client& client();

// The signals that end the program in order: SIGTERM, SIGINT and SIGHUP.
const std::array<int, 3>& terminationSignals();

// For a thread that waits on the server while another thread handles the termination
// signals: a signal that arrives while a call into the client library waits for the server
// makes that call fail (the wait is not resumed), so this thread leaves them to the others.
void leaveTerminationSignalsToOtherThreads();

// Closes what the client library still holds and ends its work, waiting for a shutdown
// that its own signal handler started meanwhile (on SIGINT or SIGTERM the library closes
// its connections from a thread of its own). Call it last before the program returns from
// main: a process that ends while that thread is still at work can crash on the way out.
void shutdownClient();

// A status object that throws fb::Error from check(). Every call into the client
// library takes status.get() and is followed by status.check().
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* get() { return m_wrapper; }
    void check();                 // throws fb::Error when the last call failed
    bool failed() const;
    void clear();

private:
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper* m_wrapper;
};

} // namespace fb
