/*
 * Holds the process-wide access to the Firebird client library: its interfaces, the connect bound,
 * the bookkeeping of attach calls, signal handling and shutdown. The settings and counters are
 * atomics, so several threads can attach while another one watches. attachOrExplain wraps an
 * attach call, counts it while it runs and rewords a failure that came from the time limit. Status
 * carries the outcome of each library call and turns errors into exceptions.
 */
#include "fb/Client.h"

#include "fb/Error.h"
#include "fb/Protocol.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace fb {

// The initialisers run in the order the members are declared, and the other two interfaces are
// obtained through m_master, so it must stay first.
Client::Client()
    : m_master(Firebird::fb_get_master_interface()),
      m_util(m_master->getUtilInterface()),
      m_provider(m_master->getDispatcher())
{
}

Client& client()
{
    // Built on first use, and the language makes that safe when several threads arrive together.
    static Client instance;
    return instance;
}

namespace {

std::atomic<int> g_connectTimeout{ConnectTimeoutSeconds};
std::atomic<int> g_attaching{0};
std::atomic<std::chrono::steady_clock::rep> g_lastAttachMade{0};

} // namespace

void setConnectTimeoutSeconds(int seconds) { g_connectTimeout = std::max(seconds, 1); }

int connectTimeoutSeconds() { return g_connectTimeout; }

int attachesUnderWay() { return g_attaching.load(); }

// Before the first successful attach this is the steady clock's epoch, not a time at which a
// server answered.
std::chrono::steady_clock::time_point lastAttachMade()
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_lastAttachMade.load()));
}

void attachOrExplain(const std::string& connectionString, void (*attach)(void*), void* context)
{
    // Read once, so that the wait and the message use the same bound even if another thread
    // changes it meanwhile.
    const int timeout = connectTimeoutSeconds();
    const auto start = std::chrono::steady_clock::now();
    // Counts by scope, so the count also drops when attach throws.
    struct UnderWay {
        UnderWay() { ++g_attaching; }
        ~UnderWay() { --g_attaching; }
    } underWay;
    try {
        attach(context);
        g_lastAttachMade = std::chrono::steady_clock::now().time_since_epoch().count();
    } catch (const Error& e) {
        const bool connection = e.connectionLost() || e.code() == isc_connect_reject;
        const auto waited = std::chrono::steady_clock::now() - start;
        // The library's own limit ran out (it measures it a little differently from here).
        if (connection && waited >= std::chrono::milliseconds(timeout * 1000 - 500))
            throw Error(e.code(), "timed out after " + std::to_string(timeout) + " s connecting to "
                                      + serverOfConnectionString(connectionString));
        throw;
    }
}

int defaultServerPort()
{
    Firebird::IConfigManager* manager = client().master()->getConfigManager();
    Firebird::IFirebirdConf* conf = manager ? manager->getFirebirdConf() : nullptr;
    int64_t port = 0;
    if (conf) {
        port = conf->asInteger(conf->getKey("RemoteServicePort"));
        conf->release();
    }
    // A missing configuration or a value outside 1 to 65535 falls back to 3050.
    return port > 0 && port < 65536 ? static_cast<int>(port) : 3050;
}

const std::array<int, 3>& terminationSignals()
{
#ifndef _WIN32
    static const std::array<int, 3> list = {SIGTERM, SIGINT, SIGHUP};
#else
    static const std::array<int, 3> list = {SIGTERM, SIGINT, SIGBREAK};
#endif
    return list;
}

void leaveTerminationSignalsToOtherThreads()
{
#ifndef _WIN32
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : terminationSignals())
        sigaddset(&signals, s);
    // Changes the mask of the calling thread only; threads it starts afterwards inherit it. On
    // Windows the function does nothing.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif
}

void shutdownClient()
{
    // The library runs one shutdown at a time: this call returns once one that is under way
    // has ended.
    fb_shutdown(5000, fb_shutrsn_app_stopped);
}

Status::Status()
    : m_status(client().master()->getStatus()),
      m_wrapper(new Firebird::CheckStatusWrapper(m_status))
{
}

Status::~Status()
{
    // The wrapper works on m_status, so it goes before the status is disposed of.
    delete m_wrapper;
    m_status->dispose();
}

bool Status::failed() const
{
    return (m_wrapper->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::check()
{
    if (failed()) {
        // The error is copied out before init wipes the status, which leaves the object ready for
        // the next call after the throw.
        Error e = Error::fromStatus(m_status);
        m_wrapper->init();
        throw e;
    }
}

void Status::clear()
{
    m_wrapper->init();
}

} // namespace fb
