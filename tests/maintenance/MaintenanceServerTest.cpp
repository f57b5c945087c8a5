// Backup and restore, validation, shutdown and online, and the properties against the real
// server: what each run leaves on the server, read back from the databases themselves.
#include "support/IsqlSession.h"
#include "support/TestServer.h"

#include "fb/Attachment.h"
#include "fb/BackupProgress.h"
#include "fb/Error.h"
#include "fb/Extract.h"
#include "fb/Maintenance.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "maintenance/Backup.h"
#include "maintenance/DatabaseState.h"
#include "maintenance/Restore.h"
#include "maintenance/Validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// Built anew on each call from the one shared TestServer, so helpers and tests can pass the result
// straight into a maintenance call and keep no state of their own.
maintenance::Server server()
{
    const TestServer& s = TestServer::get();
    return {fb::TProtocol::TCP, s.host, s.login};
}

// Lines and steps as they come; stops when asked to at the first chance.
struct Recorder : maintenance::Observer {
    std::vector<std::string> lines;
    std::vector<std::string> steps;
    // Set it before the run starts: the very first stopRequested() then answers yes. Left false,
    // the run is never asked to stop.
    bool stopAtOnce = false;
    // Output comes in batches, so each batch is appended and the order of the server's lines is
    // kept.
    void serviceLines(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
    void step(const std::string& text) override { steps.push_back(text); }
    bool stopRequested() override { return stopAtOnce; }
};

// Every line gets its own line break, so a search for a phrase in the result cannot match across
// the end of one line and the start of the next.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// The DDL of the whole database as the metadata window extracts it, but for the line that
// names the database's file.
std::vector<std::string> ddlOf(const std::string& path)
{
    fb::Attachment att = fb::Attachment::open(TestServer::get().host + ":" + path, TestServer::get().login);
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    std::vector<std::string> lines;
    // An original and its restored copy lie at different paths, so this item would differ between
    // any two databases and hide whether the rest is equal. The prefix holds the path asked for,
    // so only the item naming this very file is dropped.
    for (const std::string& item : extract.items())
        if (!item.starts_with("/* CREATE DATABASE '" + path + "'"))
            lines.push_back(item);
    att.close();
    return lines;
}

// The first line where two texts differ, for a short message.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // Only the items both texts have are compared here; a difference in length shows after the
    // loop. {x, y} against {x, z, w} gives "item 1: 'y' vs 'z'", while {x} against {x, y} has no
    // differing pair and gives "the lengths: 1 vs 2". Items are cut at 200 characters to keep the
    // message readable.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "item " + std::to_string(i) + ": '" + a[i].substr(0, 200) + "' vs '" + b[i].substr(0, 200) + "'";
    return a.size() == b.size() ? "none" : "the lengths: " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

// The rows of every table of a database.
std::map<std::string, int64_t> rowCounts(const std::string& path)
{
    fb::Attachment att = fb::Attachment::open(TestServer::get().host + ":" + path, TestServer::get().login);
    std::map<std::string, int64_t> counts;
    {
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
        std::vector<std::string> tables;
        // User tables only: the system flag may be null as well as 0, and a view is known by its
        // stored view definition. The names are padded with blanks in the system table, so they
        // are trimmed to serve as keys such as "EMPLOYEE".
        fb::Statement q(tr, "select trim(rdb$relation_name) from rdb$relations "
                            "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null");
        q.execute();
        while (q.fetch())
            tables.push_back(q.text(0));
        // The names are collected first and the tables counted afterwards, in the same
        // transaction. The double quotes make the server take each name exactly as stored, without
        // folding its case.
        for (const std::string& t : tables) {
            fb::Statement c(tr, "select count(*) from \"" + t + "\"");
            c.execute();
            c.fetch();
            counts[t] = c.integer(0);
        }
        // The inner block ends the statements and the transaction before the attachment they
        // belong to is closed.
        tr.commit();
    }
    att.close();
    return counts;
}

// Removes a database or backup file the test made, through the server when it is a database.
struct Cleanup {
    // Paths may be listed before anything exists at them. The tests fill these early, so that the
    // destructor also clears up when a fatal assertion leaves the test halfway.
    std::vector<std::string> databases, files;
    ~Cleanup()
    {
        for (const std::string& d : databases)
            try {
                // A failed test may never have made this database, so an error from the server is
                // dropped and the next path is tried. An exception leaving the destructor would
                // end the whole test program.
                maintenance::removeDatabase(server(), d);
            } catch (const fb::Error&) {
            }
        // Removing a file that is not there is no error for std::filesystem::remove, it just
        // returns false.
        for (const std::string& f : files)
            std::filesystem::remove(f);
    }
};

// The tests use this database as a source and expect it to stay as it is; what they change is a
// restored copy or a scratch database.
std::string employee() { return TestServer::get().localPath("employee.fdb"); }

} // namespace

// The steps build on each other: a backup, a restore to a new path, then a comparison of
// definitions and row counts. After that SALES is emptied in the copy, which makes the two
// outcomes distinguishable: 0 rows after the refused restore, the original counts after the
// replacing one.
TEST(MaintenanceServer, BackupAndRestoreGiveTheSameDatabaseAndReplaceOnlyWhenAsked)
{
    const TestServer& s = TestServer::get();
    Cleanup cleanup;
    const std::string backup = s.localPath("maint_roundtrip.fbk");
    const std::string restored = s.localPath("maint_roundtrip.fdb");
    cleanup.files = {backup};
    cleanup.databases = {restored};
    // A file left by an earlier run goes first, so that the backup starts with nothing at its
    // path.
    std::filesystem::remove(backup);

    Recorder backupLines;
    const maintenance::BackupResult b = maintenance::runBackup(server(), employee(), backup, {}, false, backupLines);
    ASSERT_EQ(b.outcome, maintenance::Outcome::Done);
    // The size reported is checked against the file itself, which works because localPath gives a
    // path that the test can open as well as the server. The cast avoids comparing signed with
    // unsigned.
    EXPECT_EQ(b.bytes, static_cast<int64_t>(std::filesystem::file_size(backup)));
    EXPECT_NE(joined(backupLines.lines).find("writing data for table EMPLOYEE"), std::string::npos)
        << "the verbose lines are streamed";
    EXPECT_NE(b.summary.find("finished: " + backup), std::string::npos) << b.summary;

    Recorder restoreLines;
    const maintenance::RestoreResult r = maintenance::runRestore(server(), backup, restored, {}, false, restoreLines);
    ASSERT_EQ(r.outcome, maintenance::Outcome::Done);
    EXPECT_FALSE(restoreLines.lines.empty());
    const std::vector<std::string> ddl = ddlOf(employee());
    // Guards the comparison below: two empty extracts would be equal too, so the source must first
    // be shown to yield a table.
    EXPECT_NE(joined(ddl).find("CREATE TABLE EMPLOYEE"), std::string::npos);
    const std::vector<std::string> restoredDdl = ddlOf(restored);
    EXPECT_TRUE(restoredDdl == ddl) << "first difference: " << firstDifference(restoredDdl, ddl);
    const std::map<std::string, int64_t> counts = rowCounts(employee());
    // The same guard for the counts. at() throws when the table is missing, so an empty map cannot
    // pass as equal.
    EXPECT_GT(counts.at("EMPLOYEE"), 0);
    EXPECT_EQ(rowCounts(restored), counts);

    // The restored database is changed, so that a replace shows in it.
    {
        fb::Attachment att = fb::Attachment::open(s.host + ":" + restored, s.login);
        fb::Transaction tr(att);
        // The delete is committed before the attachment closes; otherwise the rows would still be
        // there for the checks that follow.
        fb::Statement(tr, "delete from sales").execute();
        tr.commit();
        att.close();
    }
    Recorder refused;
    // If nothing is thrown, the next statement records a failure but lets the test go on, so the
    // row count below still tells whether the database was overwritten.
    try {
        maintenance::runRestore(server(), backup, restored, {}, false, refused);
        ADD_FAILURE() << "a restore over an existing database without replace";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rowCounts(restored).at("SALES"), 0) << "the refused restore left the database as it was";

    // With replace asked for, an existing target is reported in the result instead of being
    // refused with an error.
    const maintenance::RestoreTarget target = maintenance::checkRestore(server(), backup, restored, true);
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(target.file, restored) << "the question names the file that is overwritten";
    Recorder replacing;
    ASSERT_EQ(maintenance::runRestore(server(), backup, restored, {}, true, replacing).outcome,
              maintenance::Outcome::Done);
    EXPECT_EQ(rowCounts(restored), counts);
    EXPECT_FALSE(std::filesystem::exists(restored + ".restoring")) << "the copy beside it is gone";
}

TEST(MaintenanceServer, AStoppedBackupLeavesNoFileBehind)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase db("maint_stop.fdb");
    // A backup that cannot end before the stop, however fast the machine: its verbose output
    // (about 400 KB for 1,000 tables) is far more than the one read before the stop takes
    // (64 KB), and the server's backup waits for its reader once its 1 KB of output is unread.
    db.execute("execute block as declare i integer = 0; begin while (i < 1000) do begin "
               "execute statement 'create table t' || i || ' (id integer)'; i = i + 1; end end;\n");
    const std::string backup = s.localPath("maint_stop.fbk");
    std::filesystem::remove(backup);
    Recorder stopping;
    // Has to be set before runBackup, which asks the observer while it reads the output.
    stopping.stopAtOnce = true;
    const maintenance::BackupResult b = maintenance::runBackup(server(), db.path(), backup, {}, false, stopping);
    EXPECT_EQ(b.outcome, maintenance::Outcome::Stopped) << b.summary << " (" << stopping.lines.size() << " lines)";
    // Looks at the disk and not only at the summary, which could claim a removal that did not
    // happen.
    EXPECT_FALSE(std::filesystem::exists(backup)) << b.summary;
    EXPECT_NE(b.summary.find("removed the unfinished file"), std::string::npos) << b.summary;
    // The expectations above do not end the test, so a file they found left behind is cleared
    // here.
    std::filesystem::remove(backup);
}

// Two backups of one database by the same login at once: their attachments look alike (made
// by the server, same user, no client process), so a stop cannot tell its own and ends
// neither. The stopped backup is let go, the other goes on, and the server writes both files
// whole.
TEST(MaintenanceServer, AStopEndsNoBackupWhenAnotherOfTheSameLoginRuns)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase db("maint_two_backups.fdb");
    // A thousand tables make the verbose output long enough that both backups are still under way
    // when the stop is asked for.
    db.execute("execute block as declare i integer = 0; begin while (i < 1000) do begin "
               "execute statement 'create table t' || i || ' (id integer)'; i = i + 1; end end;\n");
    const std::string mine = s.localPath("maint_two_backups_mine.fbk");
    const std::string other = s.localPath("maint_two_backups_other.fbk");
    std::filesystem::remove(mine);
    std::filesystem::remove(other);
    Cleanup cleanup;
    cleanup.files = {mine, other};

    // Once this backup runs, another of the same login starts; its attachment stays while its
    // output waits for a reader. Then this one is asked to stop.
    struct StartsAnother : Recorder {
        // Both are read inside stopRequested(), so they must be filled in before the run begins.
        std::string database, file;
        // Empty until the second backup is started, so it also serves as the mark that it was.
        // Because the observer holds it, the service outlives runBackup and its output can be read
        // to the end afterwards.
        std::optional<fb::Service> another;
        std::vector<std::string> anotherLines;
        // Answers no until this backup has delivered lines, which shows that it is running. The
        // first call after that starts the other backup, waits for its first line and answers yes;
        // later calls find it started, skip the block and answer yes again.
        bool stopRequested() override
        {
            if (!another && !lines.empty()) {
                another = server().attachService();
                fb::startBackup(*another, database, file, {});
                // Its first line comes once it has attached to the database.
                while (anotherLines.empty()) {
                    fb::Service::Output out = another->readOutput(1);
                    anotherLines.insert(anotherLines.end(), out.lines.begin(), out.lines.end());
                    // Without this, a backup that ends before giving a line would keep the loop
                    // waiting for ever.
                    if (out.endOfOutput)
                        break;
                }
            }
            return another.has_value();
        }
    } stopping;
    stopping.database = db.path();
    stopping.file = other;
    const maintenance::BackupResult b = maintenance::runBackup(server(), db.path(), mine, {}, false, stopping);
    EXPECT_EQ(b.outcome, maintenance::Outcome::LeftToServer) << b.summary;
    EXPECT_NE(b.summary.find("Backup of maint_two_backups.fdb not stopped after "), std::string::npos) << b.summary;
    EXPECT_NE(b.summary.find("could each be its own"), std::string::npos) << b.summary;
    EXPECT_NE(b.summary.find("writes the whole file " + mine), std::string::npos) << b.summary;

    // The other backup was not touched: it runs to its end.
    ASSERT_TRUE(stopping.another);
    // The other backup can only finish when somebody reads its output, so it is drained here
    // before the service is detached.
    const std::vector<std::string> rest = fb::readToEnd(*stopping.another);
    stopping.another->detach();
    // Appended behind the lines read during the stop, so that the progress below sees the output
    // whole and in its order.
    stopping.anotherLines.insert(stopping.anotherLines.end(), rest.begin(), rest.end());
    fb::BackupProgress progress;
    for (const std::string& line : stopping.anotherLines)
        progress.add(line);
    EXPECT_TRUE(progress.finished() && progress.bytesWritten()) << joined(stopping.anotherLines).substr(0, 2000);
    EXPECT_TRUE(std::filesystem::exists(other));

    // The server finishes the one let go: once no backup is attached any more, its file is whole.
    for (int look = 0; look < 600 && maintenance::otherAttachments(server(), db.path()) > 0; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop gives up after 600 looks with 100 ms between them, about a minute. Asking once more
    // tells a backup that ended from a wait that ran out.
    EXPECT_EQ(maintenance::otherAttachments(server(), db.path()), 0);
    const std::string restored = s.localPath("maint_two_backups_restored.fdb");
    cleanup.databases = {restored};
    Recorder restoring;
    // Restoring is the proof that the file is whole: one cut short would not give Outcome::Done.
    EXPECT_EQ(maintenance::runRestore(server(), mine, restored, {}, false, restoring).outcome,
              maintenance::Outcome::Done);
}

namespace {

// Writes garbage over the records of the first data page of a user table, in a database
// file nobody is attached to: the page's header stays, its content does not.
void damageDataPage(const std::string& path)
{
    // Opened for reading and writing without truncation, so the file must exist and is changed in
    // place. A fatal assertion in here ends only this function; the calling test goes on.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << path;
    unsigned char header[32];
    f.read(reinterpret_cast<char*>(header), sizeof header);
    // Two bytes, the low one first: 0x00 and 0x20 give 0x20 << 8 = 8192. The shift binds tighter
    // than the or.
    const unsigned pageSize = header[16] | header[17] << 8;   // the header page's page size
    ASSERT_TRUE(pageSize == 4096 || pageSize == 8192 || pageSize == 16384) << pageSize;
    std::vector<char> page(pageSize);
    // Starts at the second page, since the first is the header page. With pages of 8192 bytes it
    // looks at 8192, 16384 and so on.
    for (std::streamoff at = pageSize;; at += pageSize) {
        f.seekg(at);
        // A read past the end of the file comes up short and fails, which is how the otherwise
        // endless loop stops when no page fits.
        if (!f.read(page.data(), pageSize))
            FAIL() << "no data page of a user table in " << path;
        const auto type = static_cast<unsigned char>(page[0]);
        // The casts matter because char may be signed: the bytes 0x80 and 0x00 must give 128,
        // while a signed 0x80 would be widened to a negative number and spoil the result.
        const unsigned relation = static_cast<unsigned char>(page[20]) | static_cast<unsigned char>(page[21]) << 8;
        const unsigned count = static_cast<unsigned char>(page[22]) | static_cast<unsigned char>(page[23]) << 8;
        if (type == 5 && relation >= 128 && count > 0) {   // a data page of a user table with records
            // Bytes 0 to 23 stay, with the type, relation and record count read above, so the page
            // still claims records that its content no longer holds. The pattern changes from byte
            // to byte: 24 * 7 = 0xA8 gives 0x0D, 25 * 7 = 0xAF gives 0x0A.
            for (unsigned i = 24; i < pageSize; ++i)
                page[i] = static_cast<char>(0xA5 ^ (i * 7));
            // The read left the position behind this page, so it is set back to overwrite the same
            // one. A file stream also needs such a positioning between reading and writing.
            f.seekp(at);
            f.write(page.data(), pageSize);
            return;
        }
    }
}

} // namespace

TEST(MaintenanceServer, ValidationSaysNoErrorsOfAHealthyDatabaseAndFindsADamagedPage)
{
    ScratchDatabase db("maint_validate.fdb");
    // Two thousand rows make sure that there is a data page with records for the damage to hit.
    db.execute("create table t (id integer, v varchar(100));\n"
               "execute block as declare i integer = 0; begin while (i < 2000) do begin "
               "insert into t values (:i, 'row ' || :i); i = i + 1; end end;\n");
    fb::ValidationOptions full;
    full.full = true;
    // Validation only reports and repairs nothing, so the damage is still there for the second
    // round of the loop below.
    full.readOnly = true;
    Recorder healthy;
    const maintenance::ValidationResult ok = maintenance::runValidation(server(), db.path(), full, false, healthy);
    EXPECT_EQ(ok.verdict(), "no errors found");
    EXPECT_EQ(ok.errors, 0);
    Recorder online;
    EXPECT_EQ(maintenance::runValidation(server(), db.path(), {}, true, online).verdict(), "no errors found");

    // The healthy verdicts were taken from this same file just before, so errors found from here
    // on come from this damage.
    damageDataPage(db.path());
    for (const bool isOnline : {false, true}) {
        Recorder damaged;
        const maintenance::ValidationResult bad =
            maintenance::runValidation(server(), db.path(), full, isOnline, damaged);
        EXPECT_GT(bad.errors, 0) << (isOnline ? "online: " : "full: ") << bad.summary << "\n" << joined(damaged.lines);
        // Both checks are needed: "no errors found" also contains "found", so the next one alone
        // would accept a healthy verdict.
        EXPECT_NE(bad.verdict(), "no errors found");
        EXPECT_NE(bad.verdict().find("found"), std::string::npos) << bad.verdict();
    }
}

TEST(MaintenanceServer, FullShutdownForcedEndsASessionAndOnlineBringsTheDatabaseBack)
{
    ScratchDatabase db("maint_shutdown.fdb");
    db.execute("create table t (id integer);\ninsert into t values (1);\n");
    testsupport::IsqlSession session(db.connectionString());
    session.send("set list on;\nselect 'attached' as state from rdb$database;");
    // The session is attached once the server lists it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (maintenance::otherAttachments(server(), db.path()) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(maintenance::otherAttachments(server(), db.path()), 1);

    const auto start = std::chrono::steady_clock::now();
    // The session above stays attached without leaving, so the shutdown has to use up its 2
    // seconds and then end it by force.
    const maintenance::ModeChange change =
        maintenance::shutDown(server(), db.path(), fb::ShutdownMode::Full, fb::ShutdownWay::Force, 2);
    const fb::HeaderPage& down = change.header;
    EXPECT_FALSE(change.alreadyThere);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(down.shutdown, fb::ShutdownMode::Full);
    EXPECT_NE(down.attributes.find("full shutdown"), std::string::npos) << down.attributes;
    // The bound lies below the 2 seconds asked for, which leaves room for rounding in the server's
    // wait.
    EXPECT_GE(took, 1.5) << "the force waits its seconds";
    // Read again in a call of its own, so the mode is confirmed by the database and not only by
    // what shutDown returned.
    EXPECT_EQ(maintenance::readHeader(server(), db.path()).shutdown, fb::ShutdownMode::Full);
    EXPECT_THROW(db.attach(), fb::Error) << "nobody attaches in full shutdown";

    // Sent to the session that was cut off; its answer must be missing from everything the session
    // printed.
    session.send("select 'still here' as state from rdb$database;");
    const std::string cutOff = session.finish();
    EXPECT_EQ(cutOff.find("still here"), std::string::npos) << cutOff;

    // Multi is looser than the full shutdown in force, so going there would be a step back towards
    // online.
    EXPECT_THROW(maintenance::shutDown(server(), db.path(), fb::ShutdownMode::Multi, fb::ShutdownWay::Force, 0),
                 fb::Error) << "a shutdown goes to a stricter mode only";
    const maintenance::ModeChange same =
        maintenance::shutDown(server(), db.path(), fb::ShutdownMode::Full, fb::ShutdownWay::Force, 0);
    EXPECT_TRUE(same.alreadyThere) << "the mode it is in: nothing to do";
    EXPECT_EQ(same.header.shutdown, fb::ShutdownMode::Full);
    const maintenance::ModeChange upChange = maintenance::bringOnline(server(), db.path(), fb::ShutdownMode::Normal);
    const fb::HeaderPage& up = upChange.header;
    EXPECT_FALSE(upChange.alreadyThere);
    EXPECT_EQ(up.shutdown, fb::ShutdownMode::Normal);
    // A new session is needed, since the first one lost its attachment in the shutdown.
    testsupport::IsqlSession again(db.connectionString());
    again.send("set list on;\nselect 'back again' as state from rdb$database;");
    EXPECT_NE(again.finish().find("back again"), std::string::npos);
    const maintenance::ModeChange online = maintenance::bringOnline(server(), db.path(), fb::ShutdownMode::Normal);
    EXPECT_TRUE(online.alreadyThere) << "online already: nothing to do";
    EXPECT_EQ(online.header.shutdown, fb::ShutdownMode::Normal);
    EXPECT_THROW(maintenance::bringOnline(server(), db.path(), fb::ShutdownMode::Multi), fb::Error)
        << "from online, multi is stricter: a shutdown's work";
}

// The cases run in order on one database, each starting from what the one before left. Forced
// writes go off before they go on, so both are real changes, and the last case takes back the
// read-only state.
TEST(MaintenanceServer, EachPropertyIsReadBackFromTheHeaderPage)
{
    ScratchDatabase db("maint_properties.fdb");
    const fb::HeaderPage before = maintenance::readHeader(server(), db.path());
    EXPECT_EQ(before.database, db.path());
    // The starting point for the end of the test, where going from 3 down to 1 must be refused.
    EXPECT_EQ(before.dialect, 3);
    const struct {
        const char* what;
        // Each case names only the fields it changes; the others stay unset and are not to be
        // touched.
        maintenance::PropertyChanges change;
        std::function<bool(const fb::HeaderPage&)> holds;
    } cases[] = {
        {"sweep interval", {.sweepInterval = 5000}, [](const fb::HeaderPage& h) { return h.sweepInterval == 5000; }},
        {"no automatic sweep", {.sweepInterval = 0}, [](const fb::HeaderPage& h) { return h.sweepInterval == 0; }},
        {"forced writes off", {.forcedWrites = false}, [](const fb::HeaderPage& h) { return !h.forcedWrites; }},
        {"forced writes on", {.forcedWrites = true}, [](const fb::HeaderPage& h) { return h.forcedWrites; }},
        {"page buffers", {.pageBuffers = 2048}, [](const fb::HeaderPage& h) { return h.pageBuffers == 2048; }},
        {"read-only with a sweep interval at once",
         {.sweepInterval = 777, .readOnly = true},
         [](const fb::HeaderPage& h) { return h.readOnly && h.sweepInterval == 777; }},
        {"read-write", {.readOnly = false}, [](const fb::HeaderPage& h) { return !h.readOnly; }},
    };
    for (const auto& c : cases) {
        // Read anew for each case, because applyProperties is given the state it starts from and
        // the previous case has just changed it.
        const fb::HeaderPage now = maintenance::readHeader(server(), db.path());
        const std::vector<maintenance::PropertyResult> results =
            maintenance::applyProperties(server(), db.path(), c.change, now);
        for (const maintenance::PropertyResult& r : results)
            EXPECT_TRUE(r.done) << c.what << ": " << r.property << " " << r.message;
        // This is the real proof: the loop above would also pass on an empty list of results,
        // whereas here the changed value must be in the header.
        EXPECT_TRUE(c.holds(maintenance::readHeader(server(), db.path()))) << c.what;
    }
    const fb::HeaderPage dialect3 = maintenance::readHeader(server(), db.path());
    EXPECT_THROW(maintenance::applyProperties(server(), db.path(), {.dialect = 1}, dialect3), fb::Error)
        << "the dialect goes up only";
    EXPECT_EQ(maintenance::readHeader(server(), db.path()).dialect, 3);
}

TEST(MaintenanceServer, BadInputIsRefusedAndChangesNothing)
{
    const TestServer& s = TestServer::get();
    Cleanup cleanup;
    const std::string notABackup = s.localPath("maint_not_a_backup.fbk");
    const std::string target = s.localPath("maint_bad_target.fdb");
    cleanup.files = {notABackup};
    // Nothing should ever be made at this path. It is listed so that a restore that wrongly
    // succeeds does not disturb the next run.
    cleanup.databases = {target};
    {
        // The block closes the file, and so writes it out, before the server is asked to read it.
        std::ofstream f(notABackup);
        f << "this is not a backup\n";
    }
    // Used twice: as the state passed along with the negative sweep interval, and as the measure
    // for the comparison at the end.
    const fb::HeaderPage before = maintenance::readHeader(server(), employee());
    // The page sizes each break one rule alone. 5000 lies between 4096 and 16384 but is no power
    // of two, while 2048 and 32768 are powers of two outside that range.
    const struct {
        const char* what;
        std::function<void()> run;
        // A part of the message that names the culprit, such as the path or the number given, so
        // that an unrelated error does not count as the refusal.
        const char* says;
    } cases[] = {
        {"a backup path the server cannot write",
         [] {
             Recorder r;
             maintenance::runBackup(server(), employee(), "/nonexistent-folder/employee.fbk", {}, false, r);
         },
         "/nonexistent-folder/employee.fbk"},
        {"a backup over the database itself",
         [] {
             Recorder r;
             // The flag is true here, unlike in the other backups of this table, so the refusal
             // must come from the two paths being the same.
             maintenance::runBackup(server(), employee(), employee(), {}, true, r);
         },
         "the database itself"},
        {"a restore from a file that is no backup",
         [&] {
             Recorder r;
             maintenance::runRestore(server(), notABackup, target, {}, false, r);
         },
         "backup"},
        {"a page size that is no power of two", [] { maintenance::checkRestoreOptions({.pageSize = 5000}); }, "5000"},
        {"a page size beyond 16384", [] { maintenance::checkRestoreOptions({.pageSize = 32768}); }, "32768"},
        {"a page size below 4096", [] { maintenance::checkRestoreOptions({.pageSize = 2048}); }, "2048"},
        {"a negative sweep interval",
         [&] { maintenance::applyProperties(server(), employee(), {.sweepInterval = -1}, before); }, "-1"},
        {"a database that does not exist",
         [] { maintenance::readHeader(server(), TestServer::get().localPath("maint_no_such.fdb")); },
         "maint_no_such.fdb"},
        {"a backup of a database that does not exist",
         [&] {
             Recorder r;
             maintenance::runBackup(server(), s.localPath("maint_no_such.fdb"), s.localPath("maint_no_such.fbk"), {},
                                    false, r);
         },
         "maint_no_such.fdb"},
    };
    // A case that throws nothing or says the wrong thing is recorded and the next one still runs.
    // Only fb::Error is caught; another kind of exception would end the test.
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << "no database was made";
    EXPECT_FALSE(std::filesystem::exists(s.localPath("maint_no_such.fbk")));
    const fb::HeaderPage after = maintenance::readHeader(server(), employee());
    // The refused -1 must not have been stored, and none of the failed runs may have left the
    // shared database shut down.
    EXPECT_EQ(after.sweepInterval, before.sweepInterval);
    EXPECT_EQ(after.shutdown, fb::ShutdownMode::Normal);
}
