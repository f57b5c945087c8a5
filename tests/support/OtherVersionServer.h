#pragma once

#include "fb/Attachment.h"
#include "fb/Client.h"

#include <optional>
#include <string>

// A Firebird 4 or 5 server beside the test server of scripts/test, for the tests of what
// differs there. The test command is told of one by the environment:
//   VIGILO_TEST_FB5 (HOST/PORT), VIGILO_TEST_FB5_USER, VIGILO_TEST_FB5_PASSWORD_FILE (the
//   password is its first line), VIGILO_TEST_FB5_DATA (a folder it can create databases in);
//   the same with FB4.
// Without them the tests of that version skip, saying so.
namespace testsupport {

struct OtherVersionServer {
    int version = 0;
    std::string host;       // "localhost/3055"
    fb::Login login;
    std::string dataDir;

    std::string path(const std::string& fileName) const;               // dataDir + "/" + fileName
    std::string connectionString(const std::string& fileName) const;   // host:path
};

// The server of that version (4 or 5) when the environment names one. Throws
// std::runtime_error when it names one but its password file cannot be read.
std::optional<OtherVersionServer> otherVersionServer(int version);

// Why the tests of that version skip: "VIGILO_TEST_FB5 is not set: no Firebird 5 server".
std::string otherVersionSkipped(int version);

// A new, empty database on such a server (one of the same name is replaced), dropped again
// at the end.
class OtherVersionDatabase {
public:
    OtherVersionDatabase(const OtherVersionServer& server, const std::string& fileName);
    ~OtherVersionDatabase();
    OtherVersionDatabase(const OtherVersionDatabase&) = delete;
    OtherVersionDatabase& operator=(const OtherVersionDatabase&) = delete;

    const std::string& path() const { return m_path; }   // path on the server
    fb::Attachment attach() const;
    // Runs SQL statements separated by ";" lines (no SET TERM), each committed.
    void execute(const std::string& sql) const;

private:
    const OtherVersionServer& m_server;
    std::string m_path;
};

} // namespace testsupport
