/*
 * Gives tests a configured Firebird server, throwaway databases on it and throwaway users in its
 * security database. The server's address, login and folder are read from the environment once,
 * through TestServer::get(), and the connection strings are built from that record.
 * ScratchDatabase and OrdinaryUser do their set-up in the constructor and undo it in the
 * destructor, over fresh attachments opened with the stored login. Leftovers of an aborted run are
 * replaced on creation, so a failed clean-up only leaves something for the next run to overwrite.
 */
#include "support/TestServer.h"

#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    // An empty variable counts as missing, so a blank setting fails here with the hint instead of
    // later as an obscure connection error.
    if (!v || !*v)
        throw std::runtime_error(std::string("The test server is not set up: ") + name
                                 + " is missing. Run the tests with scripts/test.");
    return v;
}

std::string madeUpPassword()
{
    static std::mt19937 gen{std::random_device{}()};
    std::string s;
    // The bounds 0 to 29 are the first and last index of the 30-character alphabet; both must
    // change together. The alphabet has no quote character, so the result can stand inside an SQL
    // string literal unescaped.
    for (int i = 0; i < 14; ++i)
        s += "abcdefghkmnpqrstuvwxyz23456789"[std::uniform_int_distribution<int>(0, 29)(gen)];
    return s;
}

void adminStatement(const std::string& database, const fb::Login& admin, const std::string& sql)
{
    fb::Attachment att = fb::Attachment::open(database, admin);
    fb::Transaction tr(att);
    fb::executeImmediate(tr, sql);
    tr.commit();
    att.close();
}

} // namespace

const TestServer& TestServer::get()
{
    // Initialised on the first call only. If env() throws, the static stays uninitialised and the
    // next call tries again, so each test that needs the server reports the missing variable.
    static const TestServer server = [] {
        TestServer s;
        s.host = env("VIGILO_TEST_SERVER");
        s.login.user = env("VIGILO_TEST_USER");
        s.login.password = env("VIGILO_TEST_PASSWORD");
        s.dataDir = env("VIGILO_TEST_DATA");
        return s;
    }();
    return server;
}

std::string TestServer::tcpPath(const std::string& fileName) const
{
    return host + ":" + localPath(fileName);
}

std::string TestServer::localPath(const std::string& fileName) const
{
    return dataDir + "/" + fileName;
}

bool canLogIn(const std::string& user, const std::string& password)
{
    try {
        // The result is discarded, since only whether attaching throws matters. A
        // std::runtime_error from TestServer::get() is not caught, so a missing set-up is not
        // mistaken for a refused login.
        fb::Service::attach(fb::TProtocol::TCP, TestServer::get().host, fb::Login{user, password});
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

ScratchDatabase::ScratchDatabase(const TestServer& server, const std::string& fileName)
    : m_server(server), m_path(server.localPath(fileName))
{
    const TestServer& s = m_server;
    try {
        fb::Attachment old = fb::Attachment::open(connectionString(), s.login);
        old.drop();
    } catch (const fb::Error&) {
        // no database of that name yet
    }
    fb::Attachment att = fb::Attachment::create(connectionString(), s.login);
    att.close();
}

ScratchDatabase::~ScratchDatabase()
{
    // An exception leaving a destructor would end the test program, so a database error is
    // swallowed here.
    try {
        fb::Attachment att = attach();
        att.drop();
    } catch (const fb::Error&) {
        // still in use by a test that failed; the next run replaces it
    }
}

std::string ScratchDatabase::connectionString() const
{
    return m_server.host + ":" + m_path;
}

fb::Attachment ScratchDatabase::attach() const
{
    return fb::Attachment::open(connectionString(), m_server.login);
}

void ScratchDatabase::execute(const std::string& sql) const
{
    fb::Attachment att = attach();
    size_t pos = 0;
    while (pos < sql.size()) {
        size_t end = sql.find(";\n", pos);
        if (end == std::string::npos)
            end = sql.size();
        std::string stmt = sql.substr(pos, end - pos);
        // Skips the two characters of the separator. For "a;\nb" the first end is 1 and pos
        // becomes 3; the last piece ends at size 4, pos becomes 6 and the loop stops.
        pos = end + 2;
        if (stmt.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        // One transaction per statement: a table created by one statement is committed before the
        // next one uses it. When a statement throws, the earlier ones stay in the database.
        fb::Transaction tr(att);
        fb::executeImmediate(tr, stmt);
        tr.commit();
    }
}

ProgramResult runWithTestLogin(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& environment)
{
    const TestServer& server = TestServer::get();
    ProgramEnvironment settings;
    settings.set = {{"ISC_USER", server.login.user}, {"ISC_PASSWORD", server.login.password}};
    settings.set.insert(settings.set.end(), environment.begin(), environment.end());
    return runProgram(program, args, settings);
}

OrdinaryUser::OrdinaryUser(const std::string& database, const std::string& name, const fb::Login& admin)
    : m_database(database), m_admin(admin), m_login{name, madeUpPassword()}
{
    // "create or alter" also takes over a user left by an aborted run and gives it the new
    // password. The name goes in unquoted, so it must be a plain SQL identifier.
    adminStatement(m_database, m_admin, "create or alter user " + name + " password '" + m_login.password + "'");
}

OrdinaryUser::~OrdinaryUser()
{
    try {
        adminStatement(m_database, m_admin, "drop user " + m_login.user);
    } catch (const fb::Error&) {
        // still attached somewhere after a failed test; the next run replaces it
    }
}

} // namespace testsupport
