#pragma once

#include "fb/Client.h"

#include <string>

namespace testsupport {

// A Firebird server instance of a test's own (scripts/fbserver), for tests that kill the
// server: the shared test server stays up for the tests after them. It has the test
// server's SYSDBA password; it is started by the constructor and removed by the destructor.
class PrivateServer {
public:
    explicit PrivateServer(const std::string& name);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts the instance again (after kill() or stop()), with its databases and its log,
    // on the port it had when that port is still free.
    void start();
    // Kills the server process at once (SIGKILL), as a crash or a pulled cable would.
    void kill();
    // Stops the server as an administrator would for a restart.
    void stop();
    // Freezes the server process (SIGSTOP), as a server hung on its disk or swapped out would
    // be: it holds its connections and takes new ones, but answers nothing until resume().
    // The destructor resumes a frozen server before it removes it.
    void freeze();
    void resume();

    std::string host;      // "localhost/PORT"
    std::string dataDir;   // a folder the instance can create databases in
    std::string logFile;   // the instance's own server log
    fb::Login login;

private:
    long serverPid() const;
    std::string m_name;
    std::string m_root;
    bool m_frozen = false;
};

} // namespace testsupport
