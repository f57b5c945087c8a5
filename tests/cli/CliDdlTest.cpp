// vigilo-cli ddl and templates against the real server: the same text as the engine, the
// login from the environment, and usage errors.
#include "actions/TableSqlTemplates.h"
#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using testsupport::TestServer;

namespace {

// Runs vigilo-cli with the test server's login in its environment only.
testsupport::ProgramResult runCli(const std::vector<std::string>& args)
{
    // Qt's offscreen platform plugin needs no display, so the runs do not depend on a desktop
    // session.
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

// These options go after each command's own arguments, so the tool reaches the test server over
// TCP while the database is given as a bare path.
std::vector<std::string> connection()
{
    return {"--server", TestServer::get().host, "--protocol", "TCP"};
}

// The left operand is taken by value and extended in place. A braced list cannot be an operand of
// an operator, which is why callers spell out std::vector<std::string>{...} on the left.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CliDdl, PrintsTheExtractionAndTheTemplates)
{
    const TestServer& server = TestServer::get();
    std::string db = server.localPath("employee.fdb");
    fb::Attachment att = fb::Attachment::open(server.tcpPath("employee.fdb"), server.login);
    fb::Extract extract(att);

    // Ends each line with a newline, the last one too: {"a", "b"} becomes "a\nb\n". The
    // comparisons with the tool's output are exact, so a missing final newline would fail them.
    auto joined = [](const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    };
    // One Extract serves both comparisons, so items() has to be read for this kind before the next
    // extractObject call.
    extract.extractObject(fb::MetadataKind::Generators);
    testsupport::ProgramResult kind = runCli(std::vector<std::string>{"ddl", db, "--kind", "Generators"} + connection());
    EXPECT_EQ(kind.exitCode, 0);
    EXPECT_EQ(kind.out, joined(extract.items()));

    // The engine is asked for grants here because the tool's --table output is expected to include
    // them without a further option.
    extract.extractObject(fb::MetadataKind::Table, "COUNTRY", {.grants = true});
    testsupport::ProgramResult table = runCli(std::vector<std::string>{"ddl", db, "--table", "COUNTRY"} + connection());
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(table.out, joined(extract.items()));

    testsupport::ProgramResult whole = runCli(std::vector<std::string>{"ddl", db} + connection());
    EXPECT_EQ(whole.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the script is not compared.
    EXPECT_EQ(whole.out.rfind("SET SQL DIALECT 3;\n", 0), 0u);

    testsupport::ProgramResult templates = runCli(std::vector<std::string>{"templates", db, "COUNTRY"} + connection());
    EXPECT_EQ(templates.exitCode, 0);
    EXPECT_EQ(templates.out, actions::TableSqlTemplatesOrThrow(att, "COUNTRY"));

    // A table that is not there, also one written in other letter case than the catalogue
    // holds it, and a view: one line naming it and the database, no output, exit code 1; never
    // the query the templates are read with or its SQL error.
    const std::string names = " (names are taken exactly as the catalogue holds them)\n";
    // Each message leaves out the "vigilo-cli <command>: " prefix, which the loop adds, but
    // carries its own final newline.
    const struct {
        const char* command;
        const char* table;
        std::string message;
    } missing[] = {
        {"ddl", "NO_SUCH_TABLE", "no table \"NO_SUCH_TABLE\" in " + db + names},
        {"ddl", "country", "no table \"country\" in " + db + ": did you mean COUNTRY?" + names},
        {"ddl", "PHONE_LIST", "\"PHONE_LIST\" in " + db + " is a view, not a table\n"},
        {"templates", "NO_SUCH_TABLE", "no table \"NO_SUCH_TABLE\" in " + db + names},
        {"templates", "country", "no table \"country\" in " + db + ": did you mean COUNTRY?" + names},
    };
    for (const auto& m : missing) {
        // ddl takes the table as an option, templates as a second positional argument. The
        // std::string conversion makes == compare text instead of pointers.
        const std::vector<std::string> args = std::string(m.command) == "ddl"
                                                  ? std::vector<std::string>{"ddl", db, "--table", m.table}
                                                  : std::vector<std::string>{"templates", db, m.table};
        testsupport::ProgramResult none = runCli(args + connection());
        SCOPED_TRACE(std::string(m.command) + " " + m.table);
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "vigilo-cli " + std::string(m.command) + ": " + m.message);
    }
    // Usage errors exit with 2, unlike the 1 of a well-formed request for a missing table: a kind
    // that is refused, an unknown kind, --kind together with --table, and no database.
    EXPECT_EQ(runCli(std::vector<std::string>{"ddl", db, "--kind", "table"} + connection()).exitCode, 2);
    EXPECT_EQ(runCli(std::vector<std::string>{"ddl", db, "--kind", "nonsense"} + connection()).exitCode, 2);
    EXPECT_EQ(runCli(std::vector<std::string>{"ddl", db, "--kind", "roles", "--table", "X"} + connection()).exitCode, 2);
    EXPECT_EQ(runCli(std::vector<std::string>{"ddl"} + connection()).exitCode, 2);
}

TEST(CliDdl, DatabaseFilesComeAsStatementsOnlyWhenAsked)
{
    // The shadow changes the database, so the test works on a scratch one instead of employee.fdb.
    testsupport::ScratchDatabase db("cli_ddl_shadow.fdb");
    const std::string shadow = TestServer::get().localPath("cli_ddl_shadow.shd");
    db.execute("create shadow 1 manual '" + shadow + "'");
    const std::string statement = "CREATE SHADOW 1 MANUAL '" + shadow + "';";
    const auto commented = runCli(std::vector<std::string>{"ddl", db.path()} + connection());
    // ASSERT ends the test here, since searching the output of a failed run would only add
    // misleading failures.
    ASSERT_EQ(commented.exitCode, 0) << commented.err;
    EXPECT_NE(commented.out.find("-- " + statement), std::string::npos) << commented.out;
    const auto written = runCli(std::vector<std::string>{"ddl", db.path(), "--database-files"} + connection());
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The newline on each side requires the statement to fill a whole line. Without it the
    // commented form would match too, as "-- CREATE SHADOW 1 ..." contains the same text.
    EXPECT_NE(written.out.find("\n" + statement + "\n"), std::string::npos) << written.out;
    db.execute("drop shadow 1");
}
