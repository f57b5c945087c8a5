// vigilo-cli users against the real server: list, add, modify and delete a user of its
// own, the new password only from the environment, refusals with exit code 1.
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <random>

using testsupport::canLogIn;
using testsupport::ProgramResult;
using testsupport::TestServer;

namespace {

ProgramResult runUsers(std::vector<std::string> args, const std::string& newPassword = {})
{
    args.insert(args.begin(), "users");
    args.insert(args.end(), {"--server", TestServer::get().host, "--protocol", "TCP"});
    std::vector<std::pair<std::string, std::string>> env = {{"QT_QPA_PLATFORM", "offscreen"}};
    if (!newPassword.empty())
        env.emplace_back("VIGILO_NEW_PASSWORD", newPassword);
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, env);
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

} // namespace

TEST(CliUsers, AddsModifiesAndDeletesAUserFromAScript)
{
    const std::string name = "VTCLI" + digits(), typed = "vtcli" + name.substr(5);
    const std::string first = "p" + digits(), second = "q" + digits();
    struct Cleanup {
        std::string name;
        ~Cleanup() { runUsers({"delete", name}); }
    } cleanup{name};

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
        {"no new password (empty input)", {"add", name}, "", 1, "The new password is empty"},
        {"a name the services would cut", {"add", "john smith"}, "x" + digits(), 1, "holds a blank"},
        {"no action", {}, "", 2, "usage: vigilo-cli users"},
        {"unknown action", {"show", name}, "", 2, "unknown action show"},
        {"list with a name", {"list", name}, "", 2, "list takes no user name"},
        {"modify without a change", {"modify", name}, "", 2, "modify needs"},
        {"--password with add", {"add", name, "--password"}, "", 2, "add always asks"},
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
