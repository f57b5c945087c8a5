#include "session/Session.h"

#include <cassert>
#include <utility>

namespace session {

Session::~Session() = default;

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
    m_open = false;
    emit ended();
    Leftovers left{std::exchange(m_service, fb::Service()), m_users.takeAttachment()};
    m_users = fb::SecurityService();
    return left;
}

} // namespace session
