// The database's triggers and the program's attachments, on the test server: a database whose
// ON CONNECT trigger raises an exception and one whose ON CONNECT and ON DISCONNECT triggers
// write audit rows. As SYSDBA every tool attaches to both (the tree, ddl, templates, health,
// sessions, metrics and the exporter's read, backup) and not one audit row is written; an
// ordinary login, which the server does not let skip the triggers, is told which trigger
// failed and who attaches without it, and is asked only once per process.
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "metrics/KeptAttachments.h"
#include "metrics/ServerReading.h"
#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::OrdinaryUser;
using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

constexpr const char* RaisingTrigger =
    "create exception e_closed 'Connections are closed for maintenance';\n"
    "grant usage on exception e_closed to public;\n"
    "create trigger trg_no_entry on connect as begin exception e_closed; end;\n"
    "create table t (i integer);\n";

constexpr const char* AuditTriggers =
    "create table audit_log (who varchar(63), event varchar(20));\n"
    "grant insert on audit_log to public;\n"
    "create trigger audit_connect on connect as begin "
    "insert into audit_log (who, event) values (current_user, 'connect'); end;\n"
    "create trigger audit_disconnect on disconnect as begin "
    "insert into audit_log (who, event) values (current_user, 'disconnect'); end;\n";

// The audit rows, counted on an attachment that fires no trigger itself.
int64_t auditRows(const ScratchDatabase& db)
{
    fb::Attachment att = db.attach();
    EXPECT_FALSE(att.runsDatabaseTriggers());
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, "select count(*) from audit_log");
    EXPECT_TRUE(q.fetch());
    return q.integer(0);
}

ProgramResult runCli(const TestServer& as, std::vector<std::string> args)
{
    for (const std::string a : {"--server", as.host.c_str(), "--protocol", "TCP"})
        args.push_back(a);
    return testsupport::runWithLogin(as, VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

TestServer withLogin(const fb::Login& login)
{
    TestServer s = TestServer::get();
    s.login = login;
    return s;
}

} // namespace

TEST(DatabaseTriggers, SysdbaToolsAttachWithoutRunningThem)
{
    ScratchDatabase audit("triggers_audit.fdb");
    audit.execute(AuditTriggers);
    ScratchDatabase raising("triggers_raising.fdb");
    raising.execute(RaisingTrigger);

    // The fixture writes its rows for an attachment that runs the triggers: an ordinary login's.
    {
        OrdinaryUser plain(audit.connectionString(), "VIGILO_AUDITED");
        fb::Attachment a = fb::Attachment::open(audit.connectionString(), plain.login());
        EXPECT_TRUE(a.runsDatabaseTriggers());
    }
    const int64_t rowsBefore = auditRows(audit);
    ASSERT_EQ(rowsBefore, 2) << "the ON CONNECT and ON DISCONNECT triggers of the fixture did not write";

    // Both held attached, so that the server lists them for the tree.
    fb::Attachment heldAudit = audit.attach();
    fb::Attachment heldRaising = raising.attach();
    EXPECT_FALSE(heldRaising.runsDatabaseTriggers());

    const TestServer& sysdba = TestServer::get();
    const std::string backup = sysdba.localPath("triggers_audit.fbk");
    const std::vector<std::vector<std::string>> commands = {
        {"ddl", audit.path()},
        {"ddl", raising.path()},
        {"templates", raising.path(), "T"},
        {"health", audit.path(), raising.path()},
        {"sessions", audit.path()},
        {"sessions", raising.path(), "--format", "json"},
        {"metrics", audit.path(), raising.path()},
        {"backup", audit.path(), backup, "--overwrite"},
        {"backup", raising.path(), backup, "--overwrite"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const ProgramResult r = runCli(sysdba, command);
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        // The trigger's failure, in the server's words or in ours (the DDL names the trigger).
        for (const char* failure : {"At trigger 'TRG_NO_ENTRY'", "The database trigger"}) {
            EXPECT_EQ(r.err.find(failure), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find(failure), std::string::npos) << r.out;
        }
        if (command[0] == "metrics") {
            for (const std::string& path : {audit.path(), raising.path()})
                EXPECT_NE(r.out.find("firebird_database_up{database=\"" + path + "\"} 1"), std::string::npos) << r.out;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(backup, ignored);

    const ProgramResult tree = runCli(sysdba, {"tree", "--format", "json"});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(tree.out)).object();
    int read = 0;
    for (const QJsonValue& d : doc["databases"].toArray()) {
        const std::string path = d["path"].toString().toStdString();
        if (path != audit.path() && path != raising.path())
            continue;
        SCOPED_TRACE(path);
        EXPECT_TRUE(d["header"].isObject()) << tree.out << tree.err;
        ++read;
    }
    EXPECT_EQ(read, 2) << tree.out;

    // The exporter's read: on attachments of its own, kept from one read to the next.
    {
        metrics::KeptAttachments kept("vigilo-exporter-triggers-test");
        const health::ServerLogin where{fb::TProtocol::TCP, sysdba.host, sysdba.login};
        for (int round = 0; round < 2; ++round) {
            kept.readStarted();
            const metrics::ServerReading r = metrics::readServer(where, {audit.path(), raising.path()}, nullptr, 2, &kept);
            kept.readEnded();
            ASSERT_TRUE(r.up) << r.error.value_or("");
            ASSERT_EQ(r.databases.size(), 2u);
            for (const metrics::DatabaseReading& d : r.databases)
                EXPECT_FALSE(d.error) << d.path << ": " << *d.error;
        }
    }

    heldAudit.close();
    heldRaising.close();
    EXPECT_EQ(auditRows(audit), rowsBefore) << "the program's attachments ran the audit triggers";
}

TEST(DatabaseTriggers, AnOrdinaryLoginIsToldWhichTriggerFailedAndAskedOnce)
{
    ScratchDatabase raising("triggers_refused.fdb");
    raising.execute(RaisingTrigger);
    OrdinaryUser plain(raising.connectionString(), "VIGILO_LOCKED_OUT");

    const uint64_t refusedBefore = fb::Attachment::triggerSkipsRefused();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            fb::Attachment::open(raising.connectionString(), plain.login());
            ADD_FAILURE() << "the failing ON CONNECT trigger let the ordinary login in";
        } catch (const fb::Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("The database trigger TRG_NO_ENTRY failed when VIGILO_LOCKED_OUT attached. "
                                    "SYSDBA, the database's owner or a user with the RDB$ADMIN role attaches "
                                    "without running the database's triggers.\n",
                                    0),
                      0u)
                << message;
            // The server's own words follow: the exception's text and where it was raised.
            EXPECT_NE(message.find("Connections are closed for maintenance"), std::string::npos) << message;
        }
    }
    // The refusal of the first attempt is kept: the second did not ask again.
    EXPECT_EQ(fb::Attachment::triggerSkipsRefused() - refusedBefore, 1u);

    // The same in the command-line tool: one message on standard error, exit code 1.
    const ProgramResult r = runCli(withLogin(plain.login()), {"sessions", raising.path()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("The database trigger TRG_NO_ENTRY failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("The database trigger", r.err.find("The database trigger") + 1), std::string::npos) << r.err;
}
