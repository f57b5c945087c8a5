#pragma once

#include "monitor/PollingPause.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/Service.h"
#include "session/Session.h"

#include <QPointer>

#include <cstdint>
#include <string>

class QWidget;

namespace actions {

// What a node action takes from the main window when it starts: the window that owns
// what the action opens, the polling timer the action pauses, and the connection
// panel's settings as they stand at that moment (no action keeps a copy beyond its run).
// Work off the window's thread may take a copy and use its connection values (never the
// window, the polling control or the session through it). What the action opens belongs to
// the session the context names: it ends its server work when that session ends.
struct ActionContext {
    QWidget* owner = nullptr;
    PollingControl* polling = nullptr;
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string serverName;   // the server-name box's text, untrimmed
    fb::Login login;
    // The session the action runs in, and its number; none for an action started on its own
    // (the tests of a single window), which then never ends by a session's end.
    QPointer<session::Session> session = nullptr;
    std::uint64_t sessionNumber = 0;

    // True once the session the action was started in has ended.
    bool sessionEnded() const { return sessionNumber != 0 && (!session || !session->runs(sessionNumber)); }

    // The connection string of a database the server reported.
    std::string databaseConnectionString(const std::string& databasePath) const
    {
        return fb::DatabaseConnectionString(protocol, serverName, databasePath);
    }
    // Attaches to the server's service manager.
    fb::Service attachService() const { return fb::Service::attach(protocol, serverName, login); }
};

} // namespace actions
