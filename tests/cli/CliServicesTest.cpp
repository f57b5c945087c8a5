// vigilo-cli log, stats and sweep against the real server: the service's own lines, the
// statistics choices, exit codes and the server's messages on failure.
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// Each command's output is held against a second source: `log` against the server's log file on
// disk, `stats` against line starts that belong to one section of the report, and `sweep`, which
// prints nothing, against the entries it adds to that log. The helpers split texts into lines for
// this. On failure, standard output must stay empty and the message go to standard error. The
// program runs as a child process, with the server and protocol appended to its arguments.
ProgramResult runCli(std::vector<std::string> args)
{
    for (std::string a : {"--server", TestServer::get().host.c_str(), "--protocol", "TCP"})
        args.push_back(a);
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

// The line end after the last line adds no empty entry, while blank lines inside the text are
// kept, so an index counts lines as they were printed.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A file that cannot be opened gives an empty string, not an error; the callers see it as a log
// without lines.
std::string fileText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& l : lines)
        if (l.starts_with(start))
            return true;
    return false;
}

std::string employee()
{
    return TestServer::get().localPath("employee.fdb");
}

} // namespace

TEST(CliServices, LogPrintsTheServersLogAsItIs)
{
    ProgramResult r = runCli({"log"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> printed = linesOf(r.out);
    // Needs VIGILO_TEST_LOG to name the server's log file. It is read after the command has ended,
    // so it may have grown in the meantime but cannot be shorter than what was printed.
    const std::vector<std::string> file = linesOf(fileText(std::getenv("VIGILO_TEST_LOG")));
    ASSERT_FALSE(printed.empty());
    // No lines of the program's own; the log as the server had it, which the file begins with.
    ASSERT_LE(printed.size(), file.size());
    // The size check above also keeps the end of this range inside `file`.
    EXPECT_EQ(printed, std::vector<std::string>(file.begin(), file.begin() + static_cast<long>(printed.size())));
}

TEST(CliServices, StatsPrintsTheReportOfEachChoice)
{
    // Each flag says whether a section must be there or must be missing. The header comes with
    // every choice; "system" is the default report plus the system tables. A null option leaves
    // --option out altogether.
    const struct {
        const char* option;
        bool header, pages, indexes, systemTables;
    } choices[] = {
        {nullptr, true, true, true, false},   // the default: all
        {"ALL", true, true, true, false},   // choices in any letter case
        {"data", true, true, false, false},
        {"header", true, false, false, false},
        {"index", true, false, true, false},
        {"system", true, true, true, true},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.option ? c.option : "(default)");
        std::vector<std::string> args = {"stats", employee()};
        if (c.option) {
            args.push_back("--option");
            args.push_back(c.option);
        }
        ProgramResult r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        // An ASSERT, because lines[1] is read next.
        ASSERT_GT(lines.size(), 3u);
        EXPECT_EQ(lines[1], "Database \"" + employee() + "\"") << "the service's first lines, nothing before";
        EXPECT_EQ(hasLineStarting(lines, "Database header page information:"), c.header);
        // The leading blanks are part of the match, as the report indents what belongs to a table.
        EXPECT_EQ(hasLineStarting(lines, "    Data pages: "), c.pages);
        EXPECT_EQ(hasLineStarting(lines, "    Index RDB$PRIMARY"), c.indexes);
        EXPECT_EQ(hasLineStarting(lines, "RDB$PAGES ("), c.systemTables);
    }
}

TEST(CliServices, FailuresGiveTheServersMessageAndAnExitCode)
{
    // The unknown choice ends with 2 because the command line is wrong. "dblog" is among the
    // listed choices, so it gets past that check and is turned down afterwards, with 1.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"the refused database log", {"stats", employee(), "--option", "dblog"}, 1,
         "This server does not offer the database log in its statistics (Firebird 3 and later)"},
        {"a missing database", {"stats", TestServer::get().localPath("no_such.fdb")}, 1, "no_such.fdb"},
        {"a sweep of a missing database", {"sweep", TestServer::get().localPath("no_such.fdb")}, 1, "no_such.fdb"},
        {"an unknown choice", {"stats", employee(), "--option", "everything"}, 2,
         "--option takes all, data, dblog, header, index, system, not 'everything'"},
        {"no database", {"stats"}, 2, "missing DATABASE"},
        {"two databases", {"sweep", "a.fdb", "b.fdb"}, 2, "unexpected argument 'b.fdb'"},
        {"an argument to log", {"log", "x"}, 2, "unexpected argument 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(CliServices, SweepSweepsOnceAndExitsZero)
{
    ScratchDatabase db("cli_sweep.fdb");
    // A sweep's start takes two lines in the log, the message and then the database, so each line
    // is looked at together with the one before it, from index 1 on. Matching the path leaves out
    // sweeps of other databases.
    auto sweepsInLog = [&] {
        const std::vector<std::string> log = linesOf(fileText(std::getenv("VIGILO_TEST_LOG")));
        int n = 0;
        for (size_t i = 1; i < log.size(); ++i)
            if (log[i].find("Database \"" + db.path() + "\"") != std::string::npos
                && log[i - 1].find("Sweep is started by") != std::string::npos)
                ++n;
        return n;
    };
    // The log may still hold sweeps of the same path from earlier runs, so the test compares two
    // counts. One more means that the command started exactly one sweep.
    const int before = sweepsInLog();
    ProgramResult r = runCli({"sweep", db.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sweepsInLog(), before + 1);
}
