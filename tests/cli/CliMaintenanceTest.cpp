// vigilo-cli backup, restore, validate, shutdown, online and set against the real server:
// what they print, their exit codes, and that a refusal changes nothing.
#include "support/TestServer.h"

#include "fb/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// The arguments are taken by value so that the connection options can follow the command and its
// operands. Tests here therefore pass only what is specific to the command, and each run goes to
// the test server over TCP with the test login.
ProgramResult runCli(std::vector<std::string> args)
{
    // The host goes in as c_str() because the braced list needs one element type, const char*; the
    // loop turns each entry back into a std::string.
    for (std::string a : {"--server", TestServer::get().host.c_str(), "--protocol", "TCP"})
        args.push_back(a);
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string employee() { return TestServer::get().localPath("employee.fdb"); }

} // namespace

TEST(CliMaintenance, BackupRestoreAndReplaceOnlyWithTheOption)
{
    const TestServer& s = TestServer::get();
    const std::string backup = s.localPath("cli_maint.fbk");
    // A file left by an interrupted run would make the first backup fail, since it is started
    // without --overwrite.
    std::filesystem::remove(backup);
    ScratchDatabase target("cli_maint_target.fdb");
    // The marker table exists only in this database and not in employee.fdb, so an insert into it
    // tells later which of the two databases lies at the target path.
    target.execute("create table marker (id integer);\n");

    ProgramResult b = runCli({"backup", employee(), backup});
    // Fatal on failure, because every later step needs this backup file.
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_TRUE(contains(b.out, "Backup of employee.fdb finished: " + backup)) << b.out;
    EXPECT_TRUE(std::filesystem::exists(backup));

    ProgramResult again = runCli({"backup", employee(), backup});
    EXPECT_NE(again.exitCode, 0);
    // The whole of standard error is compared, so an additional line would fail the test as well
    // as a changed wording.
    EXPECT_EQ(again.err, "vigilo-cli backup: The backup file " + backup
                             + " exists on the server: nothing was written; give --overwrite to replace it, or choose "
                               "another name\n");

    ProgramResult refused = runCli({"restore", backup, target.path()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(contains(refused.err, "exists")) << refused.err;
    EXPECT_EQ(refused.err, "vigilo-cli restore: The database " + target.path()
                               + " exists: nothing was changed; give --replace to replace it, or name a new database\n");
    {
        // Attaching throws if the refused restore left no usable database. The attachment is
        // closed again at once, so that it does not stand in the way of the replacing restore
        // below.
        fb::Attachment att = target.attach();   // the table of its own is still there
        att.close();
        // This succeeds only while marker exists, which shows that the old content survived the
        // refusal.
        EXPECT_NO_THROW(target.execute("insert into marker values (1);\n"));
    }

    ProgramResult replaced = runCli({"restore", backup, target.path(), "--replace", "--page-size", "16384"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(contains(replaced.out, "Restore of cli_maint.fbk finished: " + target.path())) << replaced.out;
    // The same insert that worked before must now fail: the file holds the content of
    // employee.fdb, which has no marker table.
    EXPECT_THROW(target.execute("insert into marker values (2);\n"), fb::Error) << "replaced by the backup";
    // Without options, set changes nothing and prints the properties, so the tests use it to read
    // a database's state.
    ProgramResult props = runCli({"set", target.path()});
    EXPECT_TRUE(contains(props.out, "SQL dialect: 3")) << props.out;
    std::filesystem::remove(backup);
}

TEST(CliMaintenance, ValidateShutdownOnlineAndSetPrintWhatTheServerReports)
{
    // The steps below share this database and depend on their order: full, full again, multi
    // refused, single, single again, online, online again. Each one starts from the mode the step
    // before left.
    ScratchDatabase db("cli_maint_state.fdb");
    ProgramResult v = runCli({"validate", db.path(), "--full"});
    EXPECT_EQ(v.exitCode, 0) << v.err;
    EXPECT_TRUE(contains(v.out, "no errors found")) << v.out;

    ProgramResult down = runCli({"shutdown", db.path(), "--mode", "full", "--force", "0"});
    EXPECT_EQ(down.exitCode, 0) << down.err;
    EXPECT_EQ(down.out, db.path() + ": full shutdown\n");
    // The state is read back in a second run, so the check does not rest on what shutdown said
    // about itself. It has to work although a fully shut down database accepts no attachments.
    ProgramResult state = runCli({"set", db.path()});
    EXPECT_TRUE(contains(state.out, "Shutdown: full shutdown")) << state.out;
    // For a script the mode asked for is what counts: the mode the database is in already is
    // no failure, and one line says that nothing changed; the wrong direction stays a failure.
    ProgramResult again = runCli({"shutdown", db.path(), "--mode", "full", "--force", "0"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, db.path() + ": full shutdown already, nothing changed\n");
    EXPECT_EQ(again.err, "");
    // From strictest to mildest the modes are full, single, multi, online. Going from full to
    // multi would loosen the shutdown, so it is refused and the database stays in full, where the
    // next step expects it.
    ProgramResult milder = runCli({"shutdown", db.path(), "--mode", "multi", "--force", "0"});
    EXPECT_EQ(milder.exitCode, 1);
    EXPECT_TRUE(contains(milder.err, "a shutdown goes to a stricter mode")) << milder.err;
    // The way back may stop halfway: online with --mode single loosens full to single without
    // opening the database to everyone.
    ProgramResult single = runCli({"online", db.path(), "--mode", "single"});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(single.out, db.path() + ": single-user maintenance\n");
    ProgramResult singleAgain = runCli({"online", db.path(), "--mode", "single"});
    EXPECT_EQ(singleAgain.exitCode, 0) << singleAgain.err;
    EXPECT_EQ(singleAgain.out, db.path() + ": single-user maintenance already, nothing changed\n");
    // Without --mode, online goes all the way to normal operation.
    ProgramResult up = runCli({"online", db.path()});
    EXPECT_EQ(up.exitCode, 0) << up.err;
    EXPECT_EQ(up.out, db.path() + ": online\n");
    EXPECT_TRUE(contains(runCli({"set", db.path()}).out, "Shutdown: online"));
    ProgramResult upAgain = runCli({"online", db.path()});
    EXPECT_EQ(upAgain.exitCode, 0) << upAgain.err;
    EXPECT_EQ(upAgain.out, db.path() + ": online already, nothing changed\n");
    EXPECT_EQ(upAgain.err, "");

    // Both values differ from what Firebird gives a new database, a sweep interval of 20000 and
    // forced writes on, so finding them in the output shows that they were really set.
    ProgramResult set = runCli({"set", db.path(), "--sweep-interval", "1234", "--forced-writes", "off"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_TRUE(contains(set.out, "Sweep interval: 1234\n")) << set.out;
    EXPECT_TRUE(contains(set.out, "Forced writes: off\n")) << set.out;
}

TEST(CliMaintenance, BadInputGetsAClearMessageAndChangesNothing)
{
    const TestServer& s = TestServer::get();
    const std::string notABackup = s.localPath("cli_not_a_backup.fbk");
    const std::string newDatabase = s.localPath("cli_bad_new.fdb");
    {
        // The inner block closes the stream, so the text is on disk before the server is asked to
        // read the file.
        std::ofstream f(notABackup);
        f << "no backup at all\n";
    }
    ScratchDatabase db("cli_maint_bad.fdb");
    // Everything set prints about the untouched database, kept for the comparison at the end.
    const std::string before = runCli({"set", db.path()}).out;
    const struct {
        std::vector<std::string> args;
        // A part of standard error that must appear: the option's rule, the rejected value or the
        // path that failed, so the user can tell which argument was wrong.
        const char* says;
    } cases[] = {
        {{"backup", employee(), "/nonexistent-folder/employee.fbk"}, "/nonexistent-folder/employee.fbk"},
        {{"restore", notABackup, newDatabase}, "backup"},
        {{"restore", notABackup, newDatabase, "--page-size", "5000"}, "--page-size takes 4096, 8192 or 16384"},
        {{"restore", notABackup, newDatabase, "--page-size", "32768"}, "--page-size takes 4096, 8192 or 16384"},
        {{"restore", notABackup, newDatabase, "--page-size", "2048"}, "--page-size takes 4096, 8192 or 16384"},
        {{"set", db.path(), "--sweep-interval", "-1"}, "--sweep-interval takes a whole number from 0"},
        {{"set", db.path(), "--sweep-interval", "often"}, "not 'often'"},
        {{"set", s.localPath("cli_no_such.fdb"), "--sweep-interval", "10"}, "cli_no_such.fdb"},
        {{"backup", s.localPath("cli_no_such.fdb"), s.localPath("cli_no_such.fbk")}, "cli_no_such.fdb"},
        {{"validate", s.localPath("cli_no_such.fdb")}, "cli_no_such.fdb"},
        {{"shutdown", s.localPath("cli_no_such.fdb"), "--mode", "full", "--force", "0"}, "cli_no_such.fdb"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = runCli(c.args);
        // Only a code other than 0 is asked for, because the table mixes options with bad values
        // and operations that fail on a path. The command and its last argument identify the row
        // in a failure.
        EXPECT_NE(r.exitCode, 0) << c.args[0] << " " << c.args.back();
        EXPECT_TRUE(contains(r.err, c.says)) << c.args[0] << " " << c.args.back() << ": " << r.err;
        // Messages belong on standard error; a script reading standard output must get nothing
        // from a failed command.
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    // Four rows name this path as the target of a restore, and none may leave even a partly
    // written database there.
    EXPECT_FALSE(std::filesystem::exists(newDatabase));
    EXPECT_FALSE(std::filesystem::exists(s.localPath("cli_no_such.fbk")));
    // The commands that were given this missing database must not create it by trying to open it.
    EXPECT_FALSE(std::filesystem::exists(s.localPath("cli_no_such.fdb")));
    // The rows with the sweep intervals -1 and often were aimed at this database; equal output
    // shows that neither altered a property.
    EXPECT_EQ(runCli({"set", db.path()}).out, before);
    std::filesystem::remove(notABackup);
}
