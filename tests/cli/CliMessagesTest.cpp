// vigilo-cli's messages of typical server failures against the real server: each is one line
// on standard error that names what failed, and for a connection or a login the server, its
// port and the user; never the client library's status lines or a query the tool ran.
#include "support/Sockets.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

using testsupport::ProgramResult;
using testsupport::TestServer;

namespace {

// Unlike a helper that always adds the server, this one leaves --server and --protocol to the
// caller, because the cases differ in exactly that. The wrong password cases count on their
// ISC_PASSWORD taking the place of the test login's.
ProgramResult runCli(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    auto all = env;
    all.emplace_back("QT_QPA_PLATFORM", "offscreen");
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, all);
}

// "localhost port 3056" of "localhost/3056".
std::string place(const std::string& host)
{
    // The host must have the form name/port. Without a slash, npos + 1 wraps to 0 and the whole
    // host would appear again as the port.
    const size_t slash = host.find('/');
    return host.substr(0, slash) + " port " + host.substr(slash + 1);
}

} // namespace

TEST(CliMessages, TypicalServerFailuresAreOneLineNamingTheServerAndPort)
{
    const TestServer& s = TestServer::get();
    const std::string here = place(s.host);
    // Needed apart from the host for the protocol Local, whose message speaks of the server on
    // this machine and adds only the port.
    const std::string port = s.host.substr(s.host.find('/') + 1);
    const std::string missing = s.localPath("cli_messages_no_such.fdb");
    // A port nobody listens on at this moment, so that connecting to it fails at the connection
    // and not at the login.
    const int free = testsupport::freeLoopbackPort();
    const std::string nowhere = "127.0.0.1/" + std::to_string(free);
    // One more character makes it differ from the real password, whatever that is.
    const std::string wrongPassword = s.login.password + "x";
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Empty means the plain test login; otherwise these variables are set for this row only.
        std::vector<std::pair<std::string, std::string>> env;
        // Literal parentheses are escaped, while a dot in a path or address matches any character,
        // itself included. Where the system words the reason, the pattern fixes only its form: it
        // starts in lower case, holds no colon or line break and does not end in a full stop. So
        // "connection refused" fits and "Connection refused." does not.
        std::string err;   // a regular expression for the whole of standard error
    } cases[] = {
        {"a wrong password",
         {"tree", "--server", s.host},
         {{"ISC_PASSWORD", wrongPassword}},
         "vigilo-cli tree: cannot log in to " + here + " as " + s.login.user
             + ": the server knows no such user name and password\n"},
        {"an unknown user, through the protocol Local",
         {"users", "list", "--protocol", "Local", "--user", "NOBODY_HERE"},
         {},
         "vigilo-cli users list: cannot log in to the server on this machine \\(localhost port " + port
             + "\\) as NOBODY_HERE: the server knows no such user name and password\n"},
        {"a wrong password of a command that reads databases",
         {"health", s.localPath("employee.fdb"), "--server", s.host},
         {{"ISC_PASSWORD", wrongPassword}},
         "vigilo-cli health: " + s.localPath("employee.fdb") + ": cannot log in to " + here + " as " + s.login.user
             + ": the server knows no such user name and password\n"},
        {"an unknown database",
         {"sessions", missing, "--server", s.host},
         {},
         "vigilo-cli sessions: cannot open " + missing + ": no such file or directory\n"},
        {"an unknown database in the statistics, which the service words as one line of its own",
         {"stats", missing, "--server", s.host},
         {},
         "vigilo-cli stats: Can't open database file " + missing + "\n"},
        {"no server listening on the port",
         {"tree", "--server", nowhere},
         {},
         "vigilo-cli tree: cannot connect to 127.0.0.1 port " + std::to_string(free) + ": [a-z][^\n:]*[^.\n]\n"},
        {"no server listening, metrics",
         {"metrics", "--server", nowhere},
         {},
         "vigilo-cli metrics: cannot connect to 127.0.0.1 port " + std::to_string(free) + ": [a-z][^\n:]*[^.\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = runCli(c.args, c.env);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // regex_match has to cover the whole text, so a status line before or after the expected
        // one fails the row; regex_search would let it pass.
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err << "\nexpected: " << c.err;
    }
}

TEST(CliMessages, TheServersOwnWordsComeAsOneLine)
{
    // Failures the server words in several status lines: one line with what they add.
    const TestServer& s = TestServer::get();
    // The add case needs an account that exists already. The object is declared outside the loop
    // so that it outlives both runs.
    const testsupport::OrdinaryUser user(s.tcpPath("employee.fdb"), "VIGILO_MESSAGES");
    const std::string notABackup = s.localPath("cli_messages_not_a_backup.fbk");
    {
        // Closed by the end of the block, so the content is written before the restore reads it.
        std::ofstream f(notABackup);
        f << "no backup at all\n";
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Again a pattern for the whole of standard error. The constraint's name and the end of
        // each message are left open, but [^\n]+ keeps them on the same line.
        std::string err;
    } cases[] = {
        {"a user that is there already",
         {"users", "add", user.login().user, "--server", s.host},
         "vigilo-cli users add: An error occurred while attempting to add the user: violation of PRIMARY or UNIQUE "
         "KEY constraint \"[A-Z_0-9]+\" on table \"PLG\\$SRP\": [^\n]+\n"},
        {"a file that is no backup",
         {"restore", notABackup, s.localPath("cli_messages_new.fdb"), "--server", s.host},
         "vigilo-cli restore: expected backup description record: [^\n]+\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With a new password in the environment, users add has no need to ask for one and gets as
        // far as the server's refusal. No account ever receives it, because the add must fail.
        const ProgramResult r = runCli(c.args, {{"VIGILO_NEW_PASSWORD", "not-used-1"}});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
        // Firebird's own tools begin each further status line with a hyphen. The pattern already
        // rules out a second line; this check makes that particular failure easy to recognise.
        EXPECT_EQ(r.err.find("\n-"), std::string::npos) << r.err;
    }
    std::remove(notABackup.c_str());
}
