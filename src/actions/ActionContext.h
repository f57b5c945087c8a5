#pragma once

#include "monitor/PollingPause.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/Service.h"

#include <string>

class QWidget;

namespace actions {

// What a node action takes from the main window when it starts: the window that owns
// what the action opens, the polling timer the action pauses, and the connection
// panel's settings as they stand at that moment (no action keeps a copy beyond its run).
// Work off the window's thread may take a copy and use its connection values (never the
// window or the polling control through it).
struct ActionContext {
    QWidget* owner = nullptr;
    PollingControl* polling = nullptr;
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string serverName;   // the server-name box's text, untrimmed
    fb::Login login;

    // The connection string of a database the server reported.
    std::string databaseConnectionString(const std::string& databasePath) const
    {
        return fb::DatabaseConnectionString(protocol, serverName, databasePath);
    }
    // Attaches to the server's service manager.
    fb::Service attachService() const { return fb::Service::attach(protocol, serverName, login); }
};

} // namespace actions
