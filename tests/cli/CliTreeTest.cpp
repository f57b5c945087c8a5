// vigilo-cli tree against the real server: the JSON holds what the text shows, with numbers
// as numbers and the header as the database itself reports it.
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Maintenance.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/Program.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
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

// A database the tool cannot attach to (shut down to one attachment, which another client
// holds) is listed with the server's refusal: after its path in the text, as "error" in the
// JSON, and null there for the databases that were read.
TEST(CliTree, ADatabaseThatCannotBeReadSaysWhy)
{
    const TestServer& server = TestServer::get();
    ScratchDatabase closed("cli_tree_closed.fdb");
    {
        fb::Service shutdown = fb::Service::attach(fb::TProtocol::TCP, server.host, server.login);
        fb::startShutdown(shutdown, closed.path(), fb::ShutdownMode::Single, fb::ShutdownWay::Force, 0);
        fb::readToEnd(shutdown);
    }
    fb::Attachment keeper = closed.attach();
    struct Online {
        fb::Attachment& keeper;
        const std::string path;
        ~Online()
        {
            keeper.close();
            fb::Service online = fb::Service::attach(fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login);
            fb::startOnline(online, path, fb::ShutdownMode::Normal);
            fb::readToEnd(online);
        }
    } online{keeper, closed.path()};
    std::string refusal;
    try {
        closed.attach();
    } catch (const fb::Error& e) {
        refusal = e.what();
    }
    ASSERT_FALSE(refusal.empty()) << "a second attachment is refused";
    fb::Attachment held = fb::Attachment::open(server.tcpPath("employee.fdb"), server.login);

    const ProgramResult text = tree({});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("\n  " + closed.path() + " (could not be read: " + refusal + ")\n"), std::string::npos)
        << refusal << "\n" << text.out;
    EXPECT_NE(text.out.find("\n  " + server.localPath("employee.fdb") + "\n"), std::string::npos) << text.out;

    const ProgramResult json = tree({"--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    int seen = 0;
    for (const QJsonValue& d : doc["databases"].toArray()) {
        const std::string path = d["path"].toString().toStdString();
        SCOPED_TRACE(path);
        ASSERT_TRUE(d.toObject().contains("error"));
        if (path == closed.path()) {
            ++seen;
            EXPECT_EQ(d["error"].toString().toStdString(), refusal);
            EXPECT_TRUE(d["header"].isNull());
            EXPECT_TRUE(d["users"].isNull());
        } else if (path == server.localPath("employee.fdb")) {
            ++seen;
            EXPECT_TRUE(d["error"].isNull());
            EXPECT_TRUE(d["header"].isObject());
        }
    }
    EXPECT_EQ(seen, 2) << json.out;
}
