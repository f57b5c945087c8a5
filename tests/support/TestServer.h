#pragma once

#include "fb/Attachment.h"
#include "fb/Client.h"
#include "support/Program.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The Firebird server that scripts/test started for the tests. Its address and login
// come from the environment; a test that needs it fails (never skips) when they are missing.
struct TestServer {
    std::string host;        // for TCP, e.g. "localhost/3056"
    fb::Login login;
    std::string dataDir;     // a folder the server can create databases in

    // The server described by the environment; throws std::runtime_error with a
    // hint to run scripts/test when it is not set.
    static const TestServer& get();

    // "host:path" for a file in dataDir.
    std::string tcpPath(const std::string& fileName) const;
    std::string localPath(const std::string& fileName) const;   // dataDir + "/" + fileName
};

// Whether the test server's service manager takes this login (over TCP).
bool canLogIn(const std::string& user, const std::string& password);

// Creates a new, empty database in the test server's data folder (or another server's:
// NewerServer.h) replacing an old file of that name, and drops it again when the object goes
// out of scope.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& fileName) : ScratchDatabase(TestServer::get(), fileName) {}
    ScratchDatabase(const TestServer& server, const std::string& fileName);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& path() const { return m_path; }          // path on the server
    std::string connectionString() const;                       // host:path over TCP
    fb::Attachment attach() const;                              // a new attachment
    // Runs SQL statements separated by ";" lines (no SET TERM); for small fixtures.
    void execute(const std::string& sql) const;

private:
    TestServer m_server;
    std::string m_path;
};

// A user of the test server's security database that exists while the object lives, with a
// password made up for it: a login that is not SYSDBA. Made and dropped through SQL on an
// attachment of the test login (or `admin`, on another server) to `database` (host:path).
class OrdinaryUser {
public:
    OrdinaryUser(const std::string& database, const std::string& name)
        : OrdinaryUser(database, name, TestServer::get().login) {}
    OrdinaryUser(const std::string& database, const std::string& name, const fb::Login& admin);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    const fb::Login& login() const { return m_login; }

private:
    std::string m_database;
    fb::Login m_admin;
    fb::Login m_login;
};

// Runs a program (looked up in PATH when it has no "/") with the test server's login
// in its environment only (ISC_USER, ISC_PASSWORD), never on its command line; further
// environment entries may be given. Standard input is empty. Throws when the program
// cannot be started.
ProgramResult runWithTestLogin(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace testsupport
