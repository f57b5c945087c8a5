// The JSON of vigilo-cli's commands against the real server follows one rule for what is not
// known: null, never an empty text (nor an id of 0). Each document is walked whole; the texts a
// statistics report holds as they are (a header line's value) are the only ones that may be empty.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/BackgroundProgram.h"
#include "support/IsqlSession.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using testsupport::IsqlSession;
using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

std::vector<std::string> withServer(std::vector<std::string> args)
{
    for (const std::string& a : {std::string("--server"), TestServer::get().host})
        args.push_back(a);
    return args;
}

QJsonObject documentOf(const std::string& out)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
    return d.object();
}

QJsonObject run(const std::vector<std::string>& args, int exitCode = 0)
{
    const ProgramResult r = testsupport::runWithTestLogin(VIGILO_CLI_PATH, withServer(args));
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    return documentOf(r.out);
}

// The places in a document where a text is empty, as "attachments[2].remoteProcess".
void emptyTexts(const QJsonValue& v, const std::string& path, std::vector<std::string>& found)
{
    if (v.isString() && v.toString().isEmpty()) {
        found.push_back(path);
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            emptyTexts(a[i], path + "[" + std::to_string(i) + "]", found);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            emptyTexts(it.value(), path + (path.empty() ? "" : ".") + it.key().toStdString(), found);
    }
}

std::vector<std::string> emptyTextsOf(const QJsonObject& document)
{
    std::vector<std::string> found;
    emptyTexts(document, "", found);
    return found;
}

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 200; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST(CliJson, NoEmptyTextWhereAValueIsUnknown)
{
    ScratchDatabase db("cli_json_nulls.fdb");
    db.execute("create table ITEMS (ID integer not null primary key, NAME varchar(20));\n"
               "insert into ITEMS values (1, 'one');\n");
    // A client of its own that holds a transaction with a statement open, and the server's own
    // attachments beside it (no remote side, no role).
    IsqlSession isql(db.connectionString());
    isql.send("set transaction snapshot;\nselect count(*) from ITEMS;");
    // Until isql has read its script's SET TRANSACTION, its own first transaction is the one
    // it has: wait for the snapshot.
    QJsonObject sessions;
    ASSERT_TRUE(eventually([&] {
        sessions = run({"sessions", db.path(), "--format", "json"});
        for (const QJsonValue& a : sessions["attachments"].toArray())
            if (a["remotePid"].toInteger() == isql.pid())
                for (const QJsonValue& t : a["transactions"].toArray())
                    if (t["isolationMode"] == QStringLiteral("concurrency"))
                        return true;
        return false;
    })) << QJsonDocument(sessions).toJson().toStdString();

    std::vector<std::pair<std::string, QJsonObject>> documents = {
        {"sessions", sessions},
        {"tree", run({"tree", "--format", "json"})},
        {"health", run({"health", db.path(), "--snapshot", "--format", "json"})},
        {"users list", run({"users", "list", "--format", "json"})},
        {"metrics", run({"metrics", db.path(), "--format", "json"})},
        {"analyze", run({"analyze", db.path(), "--format", "json"})},
    };

    // A trace while statements run; its events name attachments and transactions.
    {
        testsupport::BackgroundProgram trace(
            VIGILO_CLI_PATH,
            withServer({"trace", db.path(), "--slower-than", "0", "--for", "4s", "--format", "json"}),
            {{"ISC_USER", TestServer::get().login.user}, {"ISC_PASSWORD", TestServer::get().login.password}});
        fb::Attachment att = db.attach();
        while (trace.running()) {
            fb::Transaction tr(att);
            fb::Statement q(tr, "select NAME from ITEMS where ID = 1");
            for (q.execute(); q.fetch();) {
            }
            q.closeCursor();
            tr.commit();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(trace.stop(SIGTERM), 0) << trace.output();
        documents.emplace_back("trace", documentOf(trace.output()));
    }

    for (const auto& [command, document] : documents) {
        SCOPED_TRACE(command);
        ASSERT_FALSE(document.isEmpty());
        std::vector<std::string> empty = emptyTextsOf(document);
        // A statistics report's own lines, kept as the report gives them (a header line may
        // hold an empty value).
        std::erase_if(empty, [](const std::string& path) { return path.rfind("header.fields[", 0) == 0; });
        EXPECT_EQ(empty, std::vector<std::string>{}) << QJsonDocument(document).toJson().toStdString();
    }

    // What is known stays known: the isql attachment's remote side, the trace's events.
    for (const QJsonValue& a : sessions["attachments"].toArray()) {
        if (a["remotePid"].toInteger() != isql.pid())
            continue;
        for (const char* field : {"user", "role", "remoteProtocol", "remoteAddress", "remoteProcess", "authMethod"})
            EXPECT_TRUE(a[field].isString()) << field;
    }
    const QJsonObject& trace = documents.back().second;
    ASSERT_FALSE(trace["events"].toArray().isEmpty()) << QJsonDocument(trace).toJson().toStdString();
    const QJsonValue event = trace["events"][0];
    EXPECT_TRUE(event["remoteProcess"].isString());
    EXPECT_TRUE(event["remotePid"].isDouble());
    EXPECT_TRUE(event["plan"].isNull()) << "plans were not asked for";
    const QJsonObject& users = documents[3].second;
    for (const QJsonValue& u : users["users"].toArray())
        if (u["userName"] == QStringLiteral("SYSDBA")) {
            EXPECT_TRUE(u["middleName"].isNull()) << "the test server's SYSDBA has no middle name";
        }
}

// A run that fails still writes one document, with the error in it: the failure's own for
// the commands that have no document of their own for it, health's and metrics' with their fields.
TEST(CliJson, AFailedRunWritesOneDocumentWithTheError)
{
    const std::string missing = TestServer::get().localPath("cli_json_no_such.fdb");
    const std::string cannotOpen = "cannot open " + missing + ": no such file or directory";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"sessions", missing, "--format", "json"}, cannotOpen},
        {{"analyze", missing, "--format", "json"}, "Can't open database file " + missing},   // the statistics service's words
        {{"trace", missing, "--for", "2s", "--format", "json"}, missing + ": " + cannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramResult r = testsupport::runWithTestLogin(VIGILO_CLI_PATH, withServer(c.args));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vigilo-cli " + c.args[0] + ": " + c.error + "\n");
        EXPECT_EQ(documentOf(r.out), (QJsonObject{{"error", QString::fromStdString(c.error)}, {"exitCode", 1}}));
    }
    const QJsonObject health = run({"health", missing, "--format", "json"}, 1);
    EXPECT_EQ(health["verdict"], QStringLiteral("error"));
    EXPECT_EQ(health["databases"][0]["error"].toString().toStdString(), cannotOpen);
    const QJsonObject metrics = run({"metrics", missing, "--format", "json"}, 1);
    EXPECT_TRUE(metrics["metrics"].isArray());
}
