#pragma once

#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/SecurityService.h"
#include "fb/Service.h"
#include "monitor/PollingPause.h"

#include <QObject>
#include <QTimer>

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
// The session also keeps the polling: the timer that asks for the tree's refresh runs while
// polling is wanted (Connect, Resume) and no pause is held. Every action that talks to the
// server holds a pause for its run, so that no refresh reuses the connection meanwhile; the
// last pause's end starts the timer again only if polling is still wanted then. The end of
// a session stops the polling.
//
// Plain data, a timer and signals only; lives on the window's thread.
class Session : public QObject, public PollingControl {
    Q_OBJECT
public:
    explicit Session(QObject* parent = nullptr);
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

    // Polling: wanted or not, at an interval; the timer's timeout is pollingDue().
    void setPollingWanted(bool wanted);
    bool pollingWanted() const { return m_pollingWanted; }
    void setPollingInterval(int milliseconds) { m_pollingTimer.setInterval(milliseconds); }
    bool pollingPaused() const { return m_pollingPauses > 0; }
    // The polling timer itself, for a look at its state.
    QTimer& pollingTimer() { return m_pollingTimer; }

    // PollingControl
    void beginPollingPause() override;
    void endPollingPause() override;

signals:
    // The polling interval has passed with polling wanted and no pause held.
    void pollingDue();
    // The session is ending: what works on the server ends its work, and closes or says that
    // it is disconnected. Emitted while isOpen() is already false.
    void ended();

private:
    void applyPollingTimer();

    bool m_open = false;
    bool m_pollingWanted = false;
    int m_pollingPauses = 0;
    QTimer m_pollingTimer;
    std::uint64_t m_number = 0;
    Connection m_connection;
    fb::Service m_service;
    fb::SecurityService m_users;
};

} // namespace session
