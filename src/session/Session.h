#pragma once

#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/SecurityService.h"
#include "fb/Service.h"

#include <QObject>

#include <cstdint>
#include <string>

namespace session {

// Where and as whom a session works: the server, the protocol that reaches it, the login.
struct Connection {
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string serverName;   // as the user typed it, untrimmed
    fb::Login login;
};

// The program's connection to one server, from Connect to Disconnect: the connection's values,
// the attachment to the server's service manager and the server's security services. Every
// window that works on the server belongs to the session it was opened in: when the session
// ends (Disconnect, the program's end), ended() tells them, before the service manager's
// attachment is handed back to be detached, so that no window goes on working with a login
// that is no longer the program's. Sessions are numbered: a window opened within one can
// tell whether the session it was opened in still runs.
//
// Plain data and signals only; lives on the window's thread.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr) : QObject(parent) {}
    ~Session() override;

    bool isOpen() const { return m_open; }
    // The number of the session that runs (or ran last): 0 before the first, then 1, 2, …
    std::uint64_t number() const { return m_number; }
    // True while session `number` runs.
    bool runs(std::uint64_t number) const { return m_open && number == m_number; }
    // The connection's values; those of the last session once it ended.
    const Connection& connection() const { return m_connection; }

    // Starts a session on a service manager attached with the connection's values.
    // Precondition: no session runs.
    void open(Connection connection, fb::Service service);
    // Ends the session that runs: ended() first, then the service manager's attachment and
    // the security services' attachment are handed back to the caller, who detaches them
    // (off the window's thread). Nothing when no session runs.
    struct Leftovers {
        fb::Service service;
        fb::Service users;
    };
    Leftovers end();

    // The service manager's attachment of the session; not attached while a refresh has it or
    // after the server dropped it (the refresh attaches anew).
    fb::Service& service() { return m_service; }
    // The server's security services of the session, with its connection's values.
    fb::SecurityService& users() { return m_users; }

signals:
    // The session is ending: what works on the server ends its work, and closes or says that
    // it is disconnected. Emitted while isOpen() is already false.
    void ended();

private:
    bool m_open = false;
    std::uint64_t m_number = 0;
    Connection m_connection;
    fb::Service m_service;
    fb::SecurityService m_users;
};

} // namespace session
