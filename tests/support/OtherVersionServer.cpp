/*
 * Finds a Firebird server of a given version through environment variables and keeps a scratch
 * database on it. The database is created afresh by the constructor and dropped by the destructor,
 * and in between each use opens an attachment of its own. The server description has to be
 * obtained first, as the database object takes its host, login and folder from it.
 */
#include "support/OtherVersionServer.h"

#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

std::string env(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

} // namespace

std::string OtherVersionServer::path(const std::string& fileName) const { return dataDir + "/" + fileName; }

std::string OtherVersionServer::connectionString(const std::string& fileName) const
{
    return host + ":" + path(fileName);
}

std::optional<OtherVersionServer> otherVersionServer(int version)
{
    const std::string prefix = "VIGILO_TEST_FB" + std::to_string(version);
    OtherVersionServer s;
    s.version = version;
    s.host = env(prefix);
    s.dataDir = env(prefix + "_DATA");
    const std::string passwordFile = env(prefix + "_PASSWORD_FILE");
    // Host, folder and password file are needed together; if one is missing, the server counts as
    // not named. A password file that is named but cannot be read throws instead.
    if (s.host.empty() || s.dataDir.empty() || passwordFile.empty())
        return std::nullopt;
    s.login.user = env(prefix + "_USER").empty() ? "SYSDBA" : env(prefix + "_USER");
    std::ifstream in(passwordFile);
    if (!in || !std::getline(in, s.login.password) || s.login.password.empty())
        throw std::runtime_error(prefix + "_PASSWORD_FILE names a file whose first line cannot be read");
    // getline removes only the line feed, so a file with CR LF line ends leaves a carriage return
    // that would become part of the password.
    if (!s.login.password.empty() && s.login.password.back() == '\r')
        s.login.password.pop_back();
    return s;
}

std::string otherVersionSkipped(int version)
{
    const std::string name = "VIGILO_TEST_FB" + std::to_string(version);
    return name + " is not set (with " + name + "_PASSWORD_FILE and " + name + "_DATA): no Firebird "
           + std::to_string(version) + " server to test against";
}

OtherVersionDatabase::OtherVersionDatabase(const OtherVersionServer& server, const std::string& fileName)
    : m_server(server), m_path(server.path(fileName))
{
    // Drops what an earlier run left behind, because the name must be free for the create below.
    // If the attach fails for another reason, such as a server that does not answer, the create is
    // outside this try and reports it.
    try {
        fb::Attachment old = attach();
        old.drop();
    } catch (const fb::Error&) {
        // no database of that name yet
    }
    fb::Attachment att = fb::Attachment::create(m_server.host + ":" + m_path, m_server.login);
    att.close();
}

OtherVersionDatabase::~OtherVersionDatabase()
{
    // An exception that left a destructor would end the test program, so a failed drop is
    // swallowed.
    try {
        fb::Attachment att = attach();
        att.drop();
    } catch (const fb::Error&) {
        // still in use by a test that failed; the next run replaces it
    }
}

fb::Attachment OtherVersionDatabase::attach() const
{
    return fb::Attachment::open(m_server.host + ":" + m_path, m_server.login);
}

// Splits the script at each semicolon directly followed by a line feed, so a statement may contain
// other semicolons but not that pair. In "create table t (a int);\ninsert ..." the first `end` is
// 22 and the next statement starts at 24.
void OtherVersionDatabase::execute(const std::string& sql) const
{
    fb::Attachment att = attach();
    size_t pos = 0;
    while (pos < sql.size()) {
        size_t end = sql.find(";\n", pos);
        if (end == std::string::npos)
            end = sql.size();
        const std::string statement = sql.substr(pos, end - pos);
        pos = end + 2;
        if (statement.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        // Each statement is committed before the next one starts, so an insert can use a table
        // created just above it. When one fails, the exception leaves the function and the earlier
        // statements stay committed.
        fb::Transaction tr(att);
        fb::executeImmediate(tr, statement);
        tr.commit();
    }
}

} // namespace testsupport
