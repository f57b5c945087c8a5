#include "fb/Error.h"

#include "fb/Client.h"

#include <firebird/Interface.h>

#include <vector>

namespace fb {

Error::Error(long code, const std::string& message)
    : std::runtime_error(message), m_code(code) {}

bool Error::connectionLost() const noexcept
{
    switch (m_code) {
    case isc_network_error:         // "Unable to complete network request to host"
    case isc_net_connect_err:
    case isc_net_read_err:          // the server closed the connection
    case isc_net_write_err:         // the connection was closed before
    case isc_net_server_shutdown:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:          // "connection shutdown"
        return true;
    default:
        return false;
    }
}

bool Error::connectFailed() const noexcept
{
    return m_code == isc_network_error || m_code == isc_net_connect_err || m_code == isc_connect_reject;
}

bool Error::loginRefused() const noexcept { return m_code == isc_login; }

Error Error::fromStatus(const Firebird::IStatus* status)
{
    long code = 0;
    const intptr_t* v = const_cast<Firebird::IStatus*>(status)->getErrors();
    // The vector is a sequence of (argument kind, value) pairs ended by isc_arg_end;
    // the first isc_arg_gds carries the error code.
    for (int i = 0; v && v[i] != isc_arg_end && i < 40; i += 2) {
        if (v[i] == isc_arg_gds) {
            code = static_cast<long>(v[i + 1]);
            break;
        }
        if (v[i] == isc_arg_cstring)
            ++i; // length, pointer
    }
    std::vector<char> text(4096);
    unsigned len = client().util()->formatStatus(text.data(), static_cast<unsigned>(text.size()),
                                                 const_cast<Firebird::IStatus*>(status));
    std::string message(text.data(), std::min<size_t>(len, text.size()));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (message.empty())
        message = "Unknown Firebird error " + std::to_string(code);
    return Error(code, message);
}

void throwMalformed(const std::string& what)
{
    throw Error(0, "The server's answer could not be read: " + what);
}

} // namespace fb
