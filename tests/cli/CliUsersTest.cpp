// vigilo-cli users against the real server: list, add, modify and delete a user of its
// own from a script, the new password from the environment or asked twice on a terminal,
// refusals of the server with exit code 1 and wrong use with exit code 2.
#include "support/Program.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

using testsupport::canLogIn;
using testsupport::ProgramResult;
using testsupport::TestServer;

namespace {

// vigilo-cli users with the test login in the environment, without a terminal; the new
// password in $VIGILO_NEW_PASSWORD when one is given.
ProgramResult runUsers(std::vector<std::string> args, const std::string& newPassword = {})
{
    const TestServer& server = TestServer::get();
    args.insert(args.begin(), "users");
    args.insert(args.end(), {"--server", server.host, "--protocol", "TCP"});
    // Names beyond ASCII reach the server as typed in a UTF-8 terminal.
    testsupport::ProgramEnvironment env{.set = {{"ISC_USER", server.login.user},
                                                {"ISC_PASSWORD", server.login.password},
                                                {"QT_QPA_PLATFORM", "offscreen"},
                                                {"LC_ALL", "C.UTF-8"}},
                                        .unset = {"VIGILO_NEW_PASSWORD"},
                                        .withoutTerminal = true};
    if (!newPassword.empty())
        env.set.emplace_back("VIGILO_NEW_PASSWORD", newPassword);
    return testsupport::runProgram(VIGILO_CLI_PATH, args, env);
}

std::string digits()
{
    static std::mt19937 gen{std::random_device{}()};
    return std::to_string(std::uniform_int_distribution<int>(100000, 999999)(gen));
}

// The line vigilo-cli users list prints for a user, or "" when it lists no such user.
std::string listed(const std::string& user)
{
    ProgramResult list = runUsers({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    size_t at = ("\n" + list.out).find("\n" + user + "\t");
    if (at == std::string::npos)
        return {};
    return list.out.substr(at, list.out.find('\n', at) - at);
}

// Deletes a user at the end of a test, whatever the test left.
struct DeleteAtEnd {
    std::string name;
    ~DeleteAtEnd() { runUsers({"delete", name}); }
};

// What vigilo-cli users add shows and does on a terminal where the two answers are typed.
struct TerminalRun {
    std::string screen;
    int exitCode = -1;
};

// The administrator's password is the test login's unless another is given.
TerminalRun addOnTerminal(const std::string& name, const std::string& first, const std::string& second,
                          const std::string& adminPassword = TestServer::get().login.password)
{
    const TestServer& server = TestServer::get();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("no pseudo-terminal");
    if (pid == 0) {
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", adminPassword.c_str(), 1);
        unsetenv("VIGILO_NEW_PASSWORD");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(VIGILO_CLI_PATH, "vigilo-cli", "users", "add", name.c_str(), "--server", server.host.c_str(),
              "--protocol", "TCP", nullptr);
        _exit(127);
    }
    TerminalRun run;
    const std::string answers[] = {first + "\r", second + "\r"};
    const std::string prompts[] = {"New password for ", "Repeat the new password: "};
    size_t answered = 0;
    for (bool open = true; open;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL);   // no prompt came: the screen tells what did
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        open = n > 0;
        run.screen.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        if (answered < 2 && run.screen.find(prompts[answered]) != std::string::npos) {
            ssize_t written = ::write(master, answers[answered].data(), answers[answered].size());
            (void)written;
            ++answered;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(CliUsers, AddsModifiesAndDeletesAUserFromAScript)
{
    const std::string name = "VTCLI" + digits(), typed = "vtcli" + name.substr(5);
    const std::string first = "p" + digits(), second = "q" + digits();
    DeleteAtEnd cleanup{name};

    EXPECT_NE(listed("SYSDBA"), "");
    ProgramResult add = runUsers({"add", typed, "--first", "Anna", "--last", "Alt"}, first);
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(listed(name), name + "\tAnna\t\tAlt");
    EXPECT_TRUE(canLogIn(name, first));

    // Names only: the password stays; an empty name clears that name.
    ProgramResult names = runUsers({"modify", typed, "--middle", "Maria", "--first", ""});
    ASSERT_EQ(names.exitCode, 0) << names.err;
    EXPECT_EQ(listed(name), name + "\t\tMaria\tAlt");
    EXPECT_TRUE(canLogIn(name, first));

    ProgramResult password = runUsers({"modify", name, "--password"}, second);
    ASSERT_EQ(password.exitCode, 0) << password.err;
    EXPECT_TRUE(canLogIn(name, second));
    EXPECT_FALSE(canLogIn(name, first));
    EXPECT_EQ(listed(name), name + "\t\tMaria\tAlt");

    ProgramResult removed = runUsers({"delete", name});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(listed(name), "");
}

// Without $VIGILO_NEW_PASSWORD the password is asked twice without echo; two different
// answers add nothing.
TEST(CliUsers, TheNewPasswordIsAskedTwiceOnTheTerminal)
{
    const std::string name = "VTTTY" + digits(), password = "t" + digits();
    DeleteAtEnd cleanup{name};

    TerminalRun differ = addOnTerminal(name, password, password + "x");
    EXPECT_EQ(differ.exitCode, 2) << differ.screen;
    EXPECT_NE(differ.screen.find("vigilo-cli users add: the passwords do not match"), std::string::npos) << differ.screen;
    EXPECT_EQ(listed(name), "");

    // A wrong administrator's login is found out before the new password is asked for.
    TerminalRun wrongLogin = addOnTerminal(name, password, password, "wrong" + digits());
    EXPECT_EQ(wrongLogin.exitCode, 1) << wrongLogin.screen;
    EXPECT_NE(wrongLogin.screen.find("the server knows no such user name and password"), std::string::npos) << wrongLogin.screen;
    EXPECT_EQ(wrongLogin.screen.find("New password for"), std::string::npos) << wrongLogin.screen;
    EXPECT_EQ(listed(name), "");

    TerminalRun same = addOnTerminal(name, password, password);
    EXPECT_EQ(same.exitCode, 0) << same.screen;
    EXPECT_EQ(same.screen.find(password), std::string::npos) << same.screen;
    EXPECT_TRUE(canLogIn(name, password));
}

// Whether vigilo-cli logs in with this login in a UTF-8 terminal: it reads the roles of
// the example database, which every user may.
bool logsInThroughTheTool(const std::string& user, const std::string& password)
{
    const TestServer& server = TestServer::get();
    const ProgramResult r = testsupport::runProgram(
        VIGILO_CLI_PATH, {"ddl", server.localPath("employee.fdb"), "--kind", "roles", "--server", server.host},
        {.set = {{"ISC_USER", user}, {"ISC_PASSWORD", password}, {"QT_QPA_PLATFORM", "offscreen"},
                 {"LC_ALL", "C.UTF-8"}},
         .withoutTerminal = true});
    return r.exitCode == 0;
}

// A name with letters beyond ASCII is stored as typed and logs in as typed; one that the
// services would store otherwise is refused with the way to create it in SQL.
TEST(CliUsers, ANameBeyondAsciiLogsInAsTyped)
{
    const std::string name = "VT\u00dc" + digits(), password = "u" + digits();
    DeleteAtEnd cleanup{name};
    ProgramResult add = runUsers({"add", name, "--last", "M\u00fcller"}, password);
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(listed(name), name + "\t\t\tM\u00fcller");
    EXPECT_TRUE(logsInThroughTheTool(name, password));
    EXPECT_FALSE(logsInThroughTheTool(name, password + "x"));

    const std::string lower = "vt\u00fc" + digits();
    ProgramResult refused = runUsers({"add", lower}, password);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("CREATE USER \"" + lower + "\""), std::string::npos) << refused.err;
    EXPECT_FALSE(logsInThroughTheTool(lower, password));
}

// Names made in SQL may hold what the tool refuses to store: the text list keeps one line
// of four fields per user by writing them as C escapes, the JSON keeps them as they are.
TEST(CliUsers, TheListEscapesControlCharactersAndJsonKeepsThem)
{
    const std::string name = "VTCTL" + digits();
    DeleteAtEnd cleanup{name};
    testsupport::ScratchDatabase db("cli_users_names.fdb");
    db.execute("create user " + name + " password 'u" + digits() + "' firstname 'An\tna' middlename 'x\ny' "
               "lastname 'Back\\slash'");
    EXPECT_EQ(listed(name), name + "\tAn\\tna\tx\\ny\tBack\\\\slash");

    const ProgramResult json = runUsers({"list", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out));
    ASSERT_TRUE(document.isObject()) << json.out;
    int found = 0;
    for (const QJsonValue& u : document["users"].toArray()) {
        EXPECT_TRUE(u["userId"].isDouble());
        EXPECT_TRUE(u["groupId"].isDouble());
        if (u["userName"].toString().toStdString() != name)
            continue;
        ++found;
        EXPECT_EQ(u["firstName"].toString(), "An\tna");
        EXPECT_EQ(u["middleName"].toString(), "x\ny");
        EXPECT_EQ(u["lastName"].toString(), "Back\\slash");
    }
    EXPECT_EQ(found, 1);
}

TEST(CliUsers, RefusalsAndWrongUse)
{
    const std::string name = "VTGONE" + digits();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string newPassword;
        int exitCode;
        std::string err;   // part of stderr
    } cases[] = {
        {"no such user to delete", {"delete", name}, "", 1,
         "The user name specified was not found in the security database"},
        {"no such user to modify", {"modify", name, "--last", "X"}, "", 1,
         "The user name specified was not found in the security database"},
        {"SYSDBA exists", {"add", "sysdba"}, "x" + digits(), 1, "violation of PRIMARY or UNIQUE KEY constraint"},
        {"no new password and no terminal", {"add", name}, "", 2, "set $VIGILO_NEW_PASSWORD"},
        {"a name the services would cut", {"add", "john smith"}, "x" + digits(), 2, "holds a blank"},
        {"a name the services would unquote", {"delete", "\"John\""}, "", 2, "double quote"},
        {"a tab in the name", {"add", "VT\tTAB"}, "x" + digits(), 2, "control character"},
        {"a line break in the name", {"modify", "VT\nNL", "--last", "X"}, "", 2, "control character"},
        {"a tab in the first name", {"add", name, "--first", "An\tna"}, "x" + digits(), 2,
         "--first: the first name holds a control character"},
        {"a line break in the last name", {"modify", name, "--last", "Alt\n"}, "", 2,
         "--last: the last name holds a control character"},
        {"no command", {}, "", 2, "vigilo-cli users"},
        {"unknown command", {"show", name}, "", 2, "unknown command 'show'"},
        {"list with a name", {"list", name}, "", 2, "unexpected argument '" + name + "'"},
        {"modify without a change", {"modify", name}, "", 2, "nothing to change"},
        {"a password as an argument", {"modify", name, "--password", "secret"}, "", 2, "unexpected argument 'secret'"},
        {"--password with add", {"add", name, "--password"}, "", 2, "password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult r = runUsers(c.args, c.newPassword);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(listed(name), "");
    EXPECT_EQ(listed("JOHN"), "");
}
