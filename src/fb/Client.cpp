#include "fb/Client.h"

#include "fb/Error.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <csignal>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace fb {

Client::Client()
    : m_master(Firebird::fb_get_master_interface()),
      m_util(m_master->getUtilInterface()),
      m_provider(m_master->getDispatcher())
{
}

Client& client()
{
    static Client instance;
    return instance;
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
