// vigilo-cli tree against the real server: the JSON holds what the text shows, with numbers
// as numbers and the header as the database itself reports it.
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/Program.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::ProgramResult;
using testsupport::TestServer;

namespace {

ProgramResult tree(std::vector<std::string> args)
{
    args.insert(args.begin(), "tree");
    args.insert(args.end(), {"--server", TestServer::get().host});
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

} // namespace

TEST(CliTree, TheJsonHoldsWhatTheTextShows)
{
    // employee.fdb is attached while the tree is read: the server lists it with this login.
    fb::Attachment held = fb::Attachment::open(TestServer::get().tcpPath("employee.fdb"), TestServer::get().login);
    const ProgramResult text = tree({});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const ProgramResult json = tree({"--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;

    EXPECT_EQ(doc["server"].toString().toStdString(), TestServer::get().host);
    const std::string version = doc["version"]["version"].toString().toStdString();
    EXPECT_NE(text.out.find("Version = " + version + "\n"), std::string::npos) << version << "\n" << text.out;
    EXPECT_TRUE(doc["attachments"].isDouble());
    EXPECT_GE(doc["attachments"].toInt(), 1);
    EXPECT_EQ(doc["databaseCount"].toInt(), doc["databases"].toArray().size());

    // The database held open, in the text and in the JSON with the header the database
    // reports (other tests' databases may come and go between the two runs).
    const std::string employee = TestServer::get().localPath("employee.fdb");
    EXPECT_NE(text.out.find(employee), std::string::npos) << text.out;
    int seen = 0;
    for (const QJsonValue& d : doc["databases"].toArray()) {
        if (d["path"].toString().toStdString() != employee)
            continue;
        ++seen;
        const QJsonObject header = d["header"].toObject();
        fb::Transaction tr(held, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select mon$page_size, mon$ods_major, mon$sql_dialect, mon$page_buffers, "
                            "mon$sweep_interval, mon$oldest_transaction from mon$database");
        ASSERT_TRUE(q.fetch());
        EXPECT_EQ(header["pageSize"].toInteger(), q.integer(0));
        EXPECT_EQ(header["odsMajor"].toInteger(), q.integer(1));
        EXPECT_EQ(header["sqlDialect"].toInteger(), q.integer(2));
        EXPECT_EQ(header["pageBuffers"].toInteger(), q.integer(3));
        EXPECT_EQ(header["sweepInterval"].toInteger(), q.integer(4));
        EXPECT_TRUE(header["forcedWrites"].isBool());
        const QJsonObject t = header["transactions"].toObject();
        EXPECT_LE(t["oldestInteresting"].toInteger(), t["oldestActive"].toInteger());
        EXPECT_LE(t["oldestActive"].toInteger(), t["next"].toInteger());
        EXPECT_LE(t["oldestInteresting"].toInteger(), q.integer(5));   // read before, and it only grows
        tr.commit();
        EXPECT_TRUE(d["users"].toArray().contains(QString::fromStdString(TestServer::get().login.user)));
    }
    EXPECT_EQ(seen, 1) << json.out;
    EXPECT_TRUE(doc["attachedUsers"].toArray().contains(QString::fromStdString(TestServer::get().login.user)));
}
