// vigilo-cli health, sessions, kill and cancel against the real server, with an isql-fb
// session as the client a DBA looks for: the holder named with its PID, exit codes 0, 3 and
// 4 as the gap grows and after the commit, the isql session cut and its statement
// cancelled, a login that sees only its own attachments, and bad input.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/IsqlSession.h"
#include "support/PrivateServer.h"
#include "support/Sockets.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <unistd.h>

using testsupport::IsqlSession;
using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// Each test starts vigilo-cli as a child process and reads its JSON by field or its text by
// fragment. Where a client is needed, a live isql process plays it, and its PID is the link: it
// finds the session's entry in the `sessions` output, and that entry gives the id for `kill` or
// the statement for `cancel`. What another process does reaches the server's view with a delay, so
// such states are polled for. Server and protocol are appended after the caller's arguments, and
// `env` can carry another login.
ProgramResult runCli(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    for (std::string a : {"--server", TestServer::get().host.c_str(), "--protocol", "TCP"})
        args.push_back(a);
    auto all = env;
    // Qt's offscreen platform needs no display, so the program also starts on a machine without
    // one.
    all.emplace_back("QT_QPA_PLATFORM", "offscreen");
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, all);
}

// A parse error is recorded but does not stop the test: the caller gets an empty object, whose
// fields read as undefined, 0 or false. Inside a polling loop, one malformed output therefore
// fails the test even if a later round succeeds.
QJsonObject jsonOf(const ProgramResult& r)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out << r.err;
    return d.object();
}

bool isUtcTime(const QJsonValue& v)
{
    // Anchored at both ends, so the text must be whole seconds with a Z: a fraction or an offset
    // such as +02:00 does not match. Only the form is checked, so a month 99 would pass.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    return v.isString() && iso.match(v.toString()).hasMatch();
}

// Polls until `done` holds, for at most 20 s.
bool eventually(const std::function<bool()>& done)
{
    // 200 rounds with 100 ms of sleep after each failed one make the 20 s. The time `done` itself
    // takes, often a whole run of the program, comes on top.
    for (int i = 0; i < 200; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Commits `count` transactions in the database in one round trip (autonomous transactions).
void pushNextTransaction(const ScratchDatabase& db, int count)
{
    fb::Attachment att = db.attach();
    fb::Transaction tr(att);
    // Each pass of the loop opens and commits a transaction of its own, so the database's next
    // transaction number moves on by at least `count` while the client sends a single statement.
    // `n = n + 0` only gives the autonomous block something to execute; the count goes up outside
    // it.
    fb::executeImmediate(tr, "execute block as declare n int = 0; begin while (n < " + std::to_string(count)
                                 + ") do begin in autonomous transaction do n = n + 0; n = n + 1; end end");
    tr.commit();
}

// A scratch database that commits without waiting for the disk, so that tens of thousands
// of transactions take a second.
void writeAsynchronously(const ScratchDatabase& db)
{
    const ProgramResult r = testsupport::runWithTestLogin("gfix", {"-write", "async", db.connectionString()});
    // ASSERT leaves only this helper. The calling test goes on, with the failure recorded.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The attachment of a client process in `vigilo-cli sessions --format json`; empty when none.
QJsonObject attachmentOfProcess(const QJsonObject& sessions, pid_t pid)
{
    // toInteger() gives 0 for a value that is no number, so an attachment without a client PID
    // never matches a real one.
    for (const QJsonValue& a : sessions["attachments"].toArray())
        if (a["remotePid"].toInteger() == pid)
            return a.toObject();
    return {};
}

// Every call runs the program again and so gets a new snapshot, in which the program's own
// attachment is listed too. A failed run is recorded, and the caller goes on with whatever was
// printed.
QJsonObject sessionsOf(const ScratchDatabase& db)
{
    const ProgramResult r = runCli({"sessions", db.path(), "--format", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return jsonOf(r);
}

// The isql session's attachment id, once the server shows it.
int64_t attachmentIdOf(const ScratchDatabase& db, const IsqlSession& isql)
{
    int64_t id = 0;
    EXPECT_TRUE(eventually([&] {
        // While isql is not listed yet, the look-up gives an empty object and the id reads as 0,
        // which stands for "not yet". 0 is also what the caller gets when the wait runs out.
        id = attachmentOfProcess(sessionsOf(db), isql.pid())["attachmentId"].toInteger();
        return id != 0;
    })) << "isql's attachment never showed";
    return id;
}

// Waits until the isql session's snapshot (its script's SET TRANSACTION) holds the oldest
// active transaction, as `health --snapshot` names it: before isql has read that line, its own
// first transaction may be the one. The last document seen goes to `seen`.
bool isqlsSnapshotHolds(const ScratchDatabase& db, const IsqlSession& isql, ProgramResult& seen)
{
    return eventually([&] {
        seen = runCli({"health", db.path(), "--snapshot", "--format", "json"});
        const QJsonObject holder = jsonOf(seen)["databases"][0]["holder"].toObject();
        return holder["remotePid"].toInteger() == isql.pid()
            && holder["transaction"]["isolationMode"].toString() == "concurrency";
    });
}

} // namespace

TEST(CliHealth, NamesTheHolderAndExitsByTheGap)
{
    ScratchDatabase db("cli_health.fdb");
    writeAsynchronously(db);
    IsqlSession isql(db.connectionString());
    isql.send("set transaction snapshot;\nselect count(*) from rdb$relations;");
    const std::string pid = std::to_string(isql.pid());

    // Healthy: no snapshot unless asked; asked, it names the holder all the same.
    ProgramResult r;
    ASSERT_TRUE(isqlsSnapshotHolds(db, isql, r)) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QJsonObject holder = jsonOf(r)["databases"][0]["holder"].toObject();
    EXPECT_EQ(holder["remotePid"].toInteger(), isql.pid());
    EXPECT_TRUE(holder["remoteProcess"].toString().endsWith("isql-fb")) << holder["remoteProcess"].toString().toStdString();
    const std::string attachmentId = std::to_string(holder["attachmentId"].toInteger());
    r = runCli({"health", db.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("No monitoring snapshot taken"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Holder"), std::string::npos) << r.out;

    pushNextTransaction(db, 20'050);
    const struct {
        std::vector<std::string> options;
        int exitCode;
    } limits[] = {
        {{}, 3},                                      // the default warning limit, 20000
        {{"--gap-critical", "20000"}, 4},
        {{"--gap-warning", "0", "--gap-critical", "0"}, 0},   // both switched off
        {{"--gap-warning", "30000"}, 0},
    };
    for (const auto& l : limits) {
        std::vector<std::string> args = {"health", db.path()};
        args.insert(args.end(), l.options.begin(), l.options.end());
        r = runCli(args);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.exitCode, l.exitCode) << r.err;
        if (l.exitCode != 0) {
            EXPECT_NE(r.out.find("Holder: attachment " + attachmentId + " of "), std::string::npos);
            EXPECT_NE(r.out.find("PID " + pid), std::string::npos);
        }
    }

    r = runCli({"health", db.path(), "--gap-critical", "20000", "--format", "json"});
    EXPECT_EQ(r.exitCode, 4);
    const QJsonObject doc = jsonOf(r);
    EXPECT_EQ(doc["verdict"].toString(), "critical");
    EXPECT_EQ(doc["exitCode"].toInt(), 4);
    EXPECT_EQ(doc["thresholds"]["gapCritical"].toInteger(), 20'000);
    const QJsonObject d = doc["databases"][0].toObject();
    EXPECT_EQ(d["database"].toString().toStdString(), db.path());
    EXPECT_TRUE(d["snapshotTaken"].toBool());
    EXPECT_TRUE(isUtcTime(d["snapshotTime"])) << d["snapshotTime"].toString().toStdString();
    const QJsonObject gap = d["checks"][0].toObject();
    EXPECT_EQ(gap["check"].toString(), "nextMinusOldestActive");
    EXPECT_TRUE(gap["value"].isDouble());
    EXPECT_GT(gap["value"].toInteger(), 20'000);
    EXPECT_EQ(gap["value"].toInteger(), d["counters"]["next"].toInteger() - d["counters"]["oldestActive"].toInteger());
    EXPECT_EQ(gap["level"].toString(), "critical");
    holder = d["holder"].toObject();
    EXPECT_EQ(holder["remotePid"].toInteger(), isql.pid());
    EXPECT_TRUE(holder["holdsOldestActive"].toBool());
    EXPECT_TRUE(isUtcTime(holder["attachedAt"]));
    const QJsonObject transaction = holder["transaction"].toObject();
    EXPECT_TRUE(isUtcTime(transaction["startedAt"]));
    EXPECT_EQ(transaction["isolationMode"].toString(), "concurrency");
    EXPECT_FALSE(transaction["readOnly"].toBool());

    // The session commits: healthy again, though the header still shows the old OAT until
    // the next transaction starts.
    isql.send("commit;");
    ASSERT_TRUE(eventually([&] { return runCli({"health", db.path()}).exitCode == 0; }));
    r = runCli({"health", db.path(), "--snapshot"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Holder: none"), std::string::npos) << r.out;
    EXPECT_EQ(isql.finish().find("Statement failed"), std::string::npos);
}

TEST(CliHealth, WithoutADatabaseEveryAttachedDatabaseIsChecked)
{
    ScratchDatabase first("cli_health_all_1.fdb"), second("cli_health_all_2.fdb");
    // Held open until the end of the test: without arguments the program checks the databases that
    // have an attachment, so these two need one.
    fb::Attachment a = first.attach(), b = second.attach();
    const ProgramResult r = runCli({"health", "--format", "json"});
    // Other databases may be attached on the same server, with gaps of their own, so 0, 3 and 4
    // are all acceptable here. For the same reason the two are looked up by path and the entries
    // are not counted.
    ASSERT_NE(r.exitCode, 1) << r.err;
    QStringList checked;
    for (const QJsonValue& d : jsonOf(r)["databases"].toArray()) {
        checked << d["database"].toString();
        EXPECT_NE(d["verdict"].toString(), "error") << d["error"].toString().toStdString();
    }
    EXPECT_TRUE(checked.contains(QString::fromStdString(first.path()))) << r.out;
    EXPECT_TRUE(checked.contains(QString::fromStdString(second.path()))) << r.out;

    // A database that cannot be read gives the server's message and exit code 1; the others are checked.
    const std::string missing = TestServer::get().localPath("no_such_health.fdb");
    // The missing database comes first, so the entry for the second one proves that the program
    // went on after the error. The results keep the order of the arguments.
    const ProgramResult mixed = runCli({"health", missing, first.path(), "--format", "json"});
    EXPECT_EQ(mixed.exitCode, 1);
    const QJsonArray databases = jsonOf(mixed)["databases"].toArray();
    ASSERT_EQ(databases.size(), 2);
    EXPECT_EQ(databases[0]["verdict"].toString(), "error");
    EXPECT_TRUE(databases[0]["error"].toString().contains("no_such_health.fdb")) << mixed.out;
    EXPECT_EQ(databases[1]["verdict"].toString(), "healthy");
}

// The exit code never hides what could not be checked: an unreadable database beside a
// warning fails the run (1), and so does a run that checked nothing at all, for a login that
// may not list the databases or a server with none attached; JSON gets its one document
// also when the server cannot be reached.
TEST(CliHealth, NothingUncheckedPassesForHealthyOrForAWarning)
{
    ScratchDatabase warned("cli_health_warned.fdb");
    writeAsynchronously(warned);
    IsqlSession isql(warned.connectionString());
    isql.send("set transaction snapshot;\nselect count(*) from rdb$relations;");
    ProgramResult seen;
    ASSERT_TRUE(isqlsSnapshotHolds(warned, isql, seen)) << seen.out << seen.err;
    pushNextTransaction(warned, 20'050);
    ASSERT_EQ(runCli({"health", warned.path()}).exitCode, 3) << "the warning alone";

    const std::string missing = TestServer::get().localPath("cli_health_unreadable.fdb");
    ProgramResult r = runCli({"health", warned.path(), missing});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(warned.path() + ": warning\n"), std::string::npos) << "each verdict is still shown: " << r.out;
    EXPECT_NE(r.out.find(missing + ": error\n  cannot open " + missing + ": no such file or directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "vigilo-cli health: " + missing + ": cannot open " + missing + ": no such file or directory\n");
    r = runCli({"health", warned.path(), missing, "--gap-critical", "20000", "--format", "json"});
    EXPECT_EQ(r.exitCode, 1) << "also beside a critical finding";
    QJsonObject doc = jsonOf(r);
    EXPECT_EQ(doc["verdict"].toString(), "error");
    EXPECT_EQ(doc["exitCode"].toInt(), 1);
    EXPECT_TRUE(doc["error"].isNull()) << "the run itself went through";
    EXPECT_EQ(doc["databases"][0]["verdict"].toString(), "critical");
    EXPECT_EQ(doc["databases"][1]["verdict"].toString(), "error");

    // A login that may not list the attached databases has checked nothing.
    const testsupport::OrdinaryUser watcher(warned.connectionString(), "HEALTH_LISTER");
    const std::vector<std::pair<std::string, std::string>> login = {{"ISC_USER", watcher.login().user},
                                                                    {"ISC_PASSWORD", watcher.login().password}};
    const std::string notListed = "the login HEALTH_LISTER may not list the databases attached to the server (SYSDBA "
                                  "and logins with the role RDB$ADMIN may): name the databases to check";
    r = runCli({"health"}, login);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vigilo-cli health: " + notListed + "\n");
    r = runCli({"health", "--format", "json"}, login);
    EXPECT_EQ(r.exitCode, 1);
    doc = jsonOf(r);
    EXPECT_EQ(doc["verdict"].toString(), "error");
    EXPECT_EQ(doc["error"].toString().toStdString(), notListed);
    EXPECT_EQ(doc["databases"].toArray().size(), 0);
    // Named, its databases are checked as any login's.
    EXPECT_EQ(runCli({"health", warned.path()}, login).exitCode, 3);

    // A server that cannot be reached: the document all the same, with the error in it.
    const int free = testsupport::freeLoopbackPort();
    const ProgramResult down = testsupport::runWithTestLogin(
        VIGILO_CLI_PATH, {"health", "--server", "127.0.0.1/" + std::to_string(free), "--format", "json"});
    EXPECT_EQ(down.exitCode, 1);
    doc = jsonOf(down);
    EXPECT_EQ(doc["verdict"].toString(), "error");
    EXPECT_EQ(doc["exitCode"].toInt(), 1);
    EXPECT_TRUE(doc["error"].toString().startsWith(QStringLiteral("cannot connect to 127.0.0.1 port %1: ").arg(free)))
        << down.out;
    EXPECT_EQ(down.err, "vigilo-cli health: " + doc["error"].toString().toStdString() + "\n");
    EXPECT_EQ(doc["databases"].toArray().size(), 0);
    EXPECT_TRUE(doc["thresholds"].isObject());
}

TEST(CliHealth, AServerWithNoDatabaseAttachedHasNothingChecked)
{
    testsupport::PrivateServer server("cli-health-none-" + std::to_string(::getpid()));
    const ProgramResult r = testsupport::runProgram(
        VIGILO_CLI_PATH, {"health", "--server", server.host},
        {.set = {{"ISC_USER", server.login.user}, {"ISC_PASSWORD", server.login.password}}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vigilo-cli health: no database is attached to the server, so none was checked: name the "
                     "databases to check them\n");
}

TEST(CliHealth, SessionsAndKillCutTheIsqlSession)
{
    ScratchDatabase db("cli_kill.fdb");
    IsqlSession isql(db.connectionString());
    isql.send("select count(*) from rdb$relations;");
    const int64_t id = attachmentIdOf(db, isql);
    // Nothing below makes sense without the id, and `kill` takes 0 for a usage error.
    ASSERT_NE(id, 0);

    const QJsonObject sessions = sessionsOf(db);
    EXPECT_TRUE(isUtcTime(sessions["snapshotTime"]));
    EXPECT_FALSE(sessions["limitedToOwnAttachments"].toBool());
    int system = 0, own = 0;
    for (const QJsonValue& a : sessions["attachments"].toArray()) {
        // Each true adds 1. isql's attachment is in the list as well, so exactly one `own` means
        // that the mark is for the program's own connection.
        system += a["system"].toBool();
        own += a["own"].toBool();
    }
    EXPECT_GE(system, 1) << "the server's own attachments are listed, marked";
    EXPECT_EQ(own, 1) << "vigilo-cli's own, marked";
    EXPECT_TRUE(isUtcTime(attachmentOfProcess(sessions, isql.pid())["attachedAt"]));

    const ProgramResult kill = runCli({"kill", db.path(), std::to_string(id)});
    EXPECT_EQ(kill.exitCode, 0) << kill.err;
    EXPECT_EQ(kill.out, "");
    // isql notices the cut only when it next talks to the server. This statement makes it do so,
    // and must bring the error instead of the row.
    isql.send("select 'still here' from rdb$database;");
    const std::string output = isql.finish();
    EXPECT_NE(output.find("connection shutdown"), std::string::npos) << output;
    EXPECT_EQ(output.find("still here"), std::string::npos) << output;
    // Asked again from outside: the server no longer lists the session, whatever isql itself
    // printed.
    EXPECT_TRUE(attachmentOfProcess(sessionsOf(db), isql.pid()).isEmpty());
}

TEST(CliHealth, CancelEndsARunningStatementWithTheServersError)
{
    ScratchDatabase db("cli_cancel.fdb");
    IsqlSession isql(db.connectionString());
    // About a minute of work, so that a cancel that does not work fails the test instead of hanging it.
    isql.send("set term ^;\nexecute block returns (n bigint) as begin n = 0; while (n < 300000000) do n = n + 1; "
              "suspend; end^\nset term ;^\nselect 'still attached' from rdb$database;");
    int64_t statement = 0;
    // Both the state and the text must match, so that another statement of the same attachment is
    // not cancelled by mistake. Until isql is attached and the block is running, the loop finds
    // nothing and the id stays 0.
    ASSERT_TRUE(eventually([&] {
        for (const QJsonValue& s : attachmentOfProcess(sessionsOf(db), isql.pid())["statements"].toArray())
            if (s["state"].toString() == "running" && s["sqlText"].toString().contains("execute block"))
                statement = s["statementId"].toInteger();
        return statement != 0;
    }));
    const ProgramResult cancel = runCli({"cancel", db.path(), std::to_string(statement)});
    EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
    const std::string output = isql.finish();
    EXPECT_NE(output.find("operation was cancelled"), std::string::npos) << output;
    EXPECT_NE(output.find("still attached"), std::string::npos) << "the attachment stays: " << output;
}

TEST(CliHealth, BadInput)
{
    ScratchDatabase db("cli_health_bad.fdb");
    // Kept open, so that the server keeps the database and its system attachments open.
    fb::Attachment keepOpen = db.attach();
    int64_t systemId = 0;
    for (const QJsonValue& a : sessionsOf(db)["attachments"].toArray())
        if (a["system"].toBool())
            systemId = a["attachmentId"].toInteger();
    // With 0 the case of the system attachment would turn into the one of a bad id, with exit code
    // 2 instead of 1.
    ASSERT_NE(systemId, 0);
    const std::string missing = TestServer::get().localPath("no_such_health.fdb");
    // Exit code 2 is for values the command line itself rules out, 1 for well-formed requests that
    // fail on the server or the database. An id must be a number as a whole: "12abc" is not read
    // as 12, nor "1.5" as 1.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {"no such attachment", {"kill", db.path(), "999999"}, 1, "There is no attachment 999999 in this database"},
        {"no such statement", {"cancel", db.path(), "999999"}, 1, "There is no statement 999999 in this database"},
        {"a system attachment", {"kill", db.path(), std::to_string(systemId)}, 1,
         "system attachments are left alone"},
        {"an id that is no number", {"kill", db.path(), "12abc"}, 2,
         "ATTACHMENT_ID takes a whole number above 0, not '12abc'"},
        {"id 0", {"cancel", db.path(), "0"}, 2, "STATEMENT_ID takes a whole number above 0, not '0'"},
        {"a fraction", {"kill", db.path(), "1.5"}, 2, "ATTACHMENT_ID takes a whole number above 0, not '1.5'"},
        {"no id", {"kill", db.path()}, 2, "missing ATTACHMENT_ID"},
        {"a limit that is no number", {"health", db.path(), "--gap-warning", "many"}, 2,
         "--gap-warning takes a whole number of 0 or more, not 'many'"},
        {"a negative limit", {"health", db.path(), "--age-critical", "-1"}, 2, "--age-critical takes a whole number"},
        {"an unknown switch", {"health", db.path(), "--sweep-check", "maybe"}, 2, "--sweep-check takes on, off"},
        {"an unknown format", {"sessions", db.path(), "--format", "xml"}, 2, "--format takes text, json"},
        {"sessions of a missing database", {"sessions", missing}, 1, "no_such_health.fdb"},
        {"kill in a missing database", {"kill", missing, "5"}, 1, "no_such_health.fdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A login other than SYSDBA sees its own attachments only, as the server decides; the
// output says so, and an attachment of another user is not found for it.
TEST(CliHealth, AnOrdinaryLoginSeesOnlyItsOwnAttachments)
{
    ScratchDatabase db("cli_health_user.fdb");
    const testsupport::OrdinaryUser watcher(db.connectionString(), "HEALTH_WATCHER");
    const std::string& user = watcher.login().user;
    const std::string& password = watcher.login().password;
    IsqlSession isql(db.connectionString());
    isql.send("select count(*) from rdb$relations;");
    const int64_t sysdbaSession = attachmentIdOf(db, isql);

    const std::vector<std::pair<std::string, std::string>> login = {{"ISC_USER", user}, {"ISC_PASSWORD", password}};
    ProgramResult r = runCli({"sessions", db.path(), "--format", "json"}, login);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject sessions = jsonOf(r);
    EXPECT_TRUE(sessions["limitedToOwnAttachments"].toBool());
    EXPECT_EQ(sessions["loginUser"].toString().toStdString(), user);
    for (const QJsonValue& a : sessions["attachments"].toArray())
        EXPECT_EQ(a["user"].toString().toStdString(), user) << "another user's attachment is shown";
    r = runCli({"sessions", db.path()}, login);
    EXPECT_NE(r.out.find("The server shows " + user + " only its own attachments"), std::string::npos) << r.out;

    r = runCli({"kill", db.path(), std::to_string(sysdbaSession)}, login);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("There is no attachment " + std::to_string(sysdbaSession) + " in this database that " + user
                         + " can see (a user other than SYSDBA"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(attachmentOfProcess(sessionsOf(db), isql.pid()).isEmpty()) << "the SYSDBA session stays";

    r = runCli({"health", db.path()}, {{"ISC_USER", user}, {"ISC_PASSWORD", password + "x"}});
    EXPECT_EQ(r.exitCode, 1) << "a login the server refuses";
    EXPECT_NE(r.err.find("password"), std::string::npos) << r.out << r.err;
}
