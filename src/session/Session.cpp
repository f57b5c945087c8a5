/*
 * Keeps one server connection at a time and derives the polling timer's state from a wish and a
 * count of pauses, which every change passes through applyPollingTimer.
 */
#include "session/Session.h"

#include <cassert>
#include <utility>

namespace session {

Session::Session(QObject* parent) : QObject(parent)
{
    m_pollingTimer.setObjectName(QStringLiteral("PoolingTimer"));
    connect(&m_pollingTimer, &QTimer::timeout, this, &Session::pollingDue);
}

Session::~Session() = default;

void Session::setPollingWanted(bool wanted)
{
    m_pollingWanted = wanted;
    applyPollingTimer();
}

void Session::beginPollingPause()
{
    ++m_pollingPauses;
    applyPollingTimer();
}

void Session::endPollingPause()
{
    if (m_pollingPauses > 0)
        --m_pollingPauses;
    applyPollingTimer();
}

void Session::applyPollingTimer()
{
    // With two pauses held, the first end leaves the timer stopped and the second starts it. A
    // running timer is left alone, since start would begin its interval anew.
    const bool run = m_pollingWanted && m_pollingPauses == 0;
    if (run && !m_pollingTimer.isActive())
        m_pollingTimer.start();
    else if (!run && m_pollingTimer.isActive())
        m_pollingTimer.stop();
}

void Session::open(Connection connection, fb::Service service)
{
    assert(!m_open);
    m_connection = std::move(connection);
    m_service = std::move(service);
    m_users = fb::SecurityService();
    m_users.setConnection(m_connection.protocol, m_connection.serverName, m_connection.login);
    ++m_number;
    m_open = true;
}

Session::Leftovers Session::end()
{
    if (!m_open)
        return {};
    // Cleared before ended() is emitted, so a slot that calls end() again gets empty leftovers.
    // The attachments are taken only after the slots have run.
    m_open = false;
    setPollingWanted(false);
    emit ended();
    Leftovers left{std::exchange(m_service, fb::Service()), m_users.takeAttachment()};
    m_users = fb::SecurityService();
    return left;
}

} // namespace session
