// Firebird 4 and 5 servers through the 3.0 client library: the version each attachment
// learns, the types the 3.0 client cannot decode read as exact text, and an ON CONNECT
// trigger written for Firebird 3 that fails on the newer servers, which SYSDBA's tools pass.
// Each test runs against the server VIGILO_TEST_FB4 or VIGILO_TEST_FB5 names and skips,
// saying which variable is missing, when none is named (support/NewerServer.h).
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Protocol.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "metrics/ServerReading.h"
#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <regex>

using testsupport::OrdinaryUser;
using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

class NewerServer : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_server = testsupport::newerServer(GetParam());
        if (!m_server)
            GTEST_SKIP() << testsupport::newerServerMissing(GetParam());
    }
    const TestServer& server() const { return *m_server; }
    std::string fileName(const std::string& name) const { return "fb" + std::to_string(GetParam()) + "_" + name; }

    ProgramResult cli(std::vector<std::string> args) const
    {
        for (const std::string a : {"--server", server().host.c_str(), "--protocol", "TCP"})
            args.push_back(a);
        return testsupport::runWithLogin(server(), VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
    }

private:
    std::optional<TestServer> m_server;
};

TEST_P(NewerServer, TheVersionComesWithTheAttachmentAndFromTheServiceManager)
{
    ScratchDatabase db(server(), fileName("version.fdb"));
    fb::Attachment att = db.attach();
    const fb::ServerVersion& version = att.serverVersion();
    EXPECT_EQ(version.major, GetParam()) << version.text;
    EXPECT_EQ(version.minor, 0) << version.text;
    EXPECT_GT(version.build, 0) << version.text;
    EXPECT_TRUE(version.atLeast(4));
    EXPECT_EQ(&att.serverVersion(), &version);   // kept, not asked again

    fb::Service service = fb::Service::attach(fb::TProtocol::TCP, server().host, server().login);
    const fb::ServerVersion fromService = fb::fetchServerProperties(service).version();
    EXPECT_EQ(fromService.major, version.major) << fromService.text;
    EXPECT_EQ(fromService.minor, version.minor) << fromService.text;
    EXPECT_EQ(fromService.release, version.release) << fromService.text;
    EXPECT_EQ(fromService.build, version.build) << fromService.text;
    EXPECT_EQ(service.serverVersion(), fromService);
}

// Each new type, inserted as a literal and read back as the text of that literal, digit for
// digit and with its zone; NULL stays NULL. Types Firebird 3 has keep their own form.
TEST_P(NewerServer, TheNewTypesComeAsExactText)
{
    ScratchDatabase db(server(), fileName("types.fdb"));
    db.execute("create table ledger (id integer, i128 int128, df16 decfloat(16), df34 decfloat(34), "
               "n38 numeric(38,4), tz_time time with time zone, tz_stamp timestamp with time zone, "
               "n18 numeric(18,4), plain_stamp timestamp);\n"
               "insert into ledger values (1, 170141183460469231731687303715884105727, '1234567890.123456', "
               "'-1234567890123456789012345.678901234', 1234567890123456789012345678901234.5678, "
               "time '13:14:15.1234 Europe/Berlin', timestamp '2024-02-29 13:14:15.1234 America/Sao_Paulo', "
               "-12345678901234.5678, timestamp '2024-02-29 13:14:15.1234');\n"
               "insert into ledger values (2, -170141183460469231731687303715884105728, '-9.999999999999999E+384', "
               "'1E-6143', -9999999999999999999999999999999999.9999, time '00:00:00.0001 +05:30', "
               "timestamp '2024-12-31 23:59:59.9999 -03:00', 0, null);\n"
               "insert into ledger (id) values (3);\n");
    const std::vector<std::vector<std::optional<std::string>>> expected = {
        {"170141183460469231731687303715884105727", "1234567890.123456", "-1234567890123456789012345.678901234",
         "1234567890123456789012345678901234.5678", "13:14:15.1234 Europe/Berlin",
         "2024-02-29 13:14:15.1234 America/Sao_Paulo"},
        {"-170141183460469231731687303715884105728", "-9.999999999999999E+384", "1E-6143",
         "-9999999999999999999999999999999999.9999", "00:00:00.0001 +05:30", "2024-12-31 23:59:59.9999 -03:00"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };

    fb::Attachment att = db.attach();
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select i128, df16, df34, n38, tz_time, tz_stamp, n18, plain_stamp from ledger order by id");
    for (unsigned c = 0; c < 6; ++c)
        EXPECT_EQ(q.columnType(c), SQL_VARYING) << q.columnAlias(c);
    EXPECT_EQ(q.columnType(6), SQL_INT64);
    EXPECT_EQ(q.columnType(7), SQL_TIMESTAMP);
    for (size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(q.fetch());
        for (unsigned c = 0; c < 6; ++c)
            EXPECT_EQ(q.optText(c), expected[row][c]) << q.columnAlias(c);
    }
    EXPECT_FALSE(q.fetch());

    // What the server makes of a value in the session's zone comes with that zone.
    fb::Statement now(tr, "select current_timestamp from rdb$database");
    ASSERT_TRUE(now.fetch());
    EXPECT_TRUE(std::regex_match(now.text(0), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} \S+)")))
        << now.text(0);

    // The table's templates describe the table the server now sends as text.
    const ProgramResult templates = cli({"templates", db.path(), "LEDGER"});
    EXPECT_EQ(templates.exitCode, 0) << templates.err;
}

// An ON CONNECT trigger written for Firebird 3: CURRENT_TIMESTAMP carries its zone on 4.0 and
// later and no longer fits in VARCHAR(30).
TEST_P(NewerServer, AFailingConnectTriggerDoesNotStopSysdba)
{
    ScratchDatabase db(server(), fileName("connect_trigger.fdb"));
    db.execute("create table connect_log (who varchar(63), at_text varchar(30));\n"
               "grant insert on connect_log to public;\n"
               "create trigger log_connect on connect as begin "
               "insert into connect_log values (current_user, cast(current_timestamp as varchar(30))); end;\n");
    {
        // The trigger does fail for a login that runs it.
        OrdinaryUser plain(db.connectionString(), "VIGILO_FB" + std::to_string(GetParam()) + "_PLAIN", server().login);
        try {
            fb::Attachment::open(db.connectionString(), plain.login());
            FAIL() << "the trigger did not fail: the session's time zone gives a text of at most 30 characters";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find("The database trigger LOG_CONNECT failed"), std::string::npos)
                << e.what();
        }
    }

    fb::Attachment held = db.attach();
    EXPECT_FALSE(held.runsDatabaseTriggers());
    const std::vector<std::vector<std::string>> commands = {
        {"ddl", db.path()},
        {"health", db.path()},
        {"sessions", db.path(), "--format", "json"},
        {"metrics", db.path()},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ProgramResult r = cli(command);
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        EXPECT_EQ(r.err.find("LOG_CONNECT"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("LOG_CONNECT failed"), std::string::npos) << r.out;
    }
    const ProgramResult tree = cli({"tree", "--format", "json"});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    bool read = false;
    for (const QJsonValue& d : QJsonDocument::fromJson(QByteArray::fromStdString(tree.out))["databases"].toArray())
        if (d["path"].toString().toStdString() == db.path())
            read = d["header"].isObject();
    EXPECT_TRUE(read) << tree.out;

    const metrics::ServerReading r =
        metrics::readServer(health::ServerLogin{fb::TProtocol::TCP, server().host, server().login}, {db.path()});
    ASSERT_TRUE(r.up) << r.error.value_or("");
    ASSERT_EQ(r.databases.size(), 1u);
    EXPECT_FALSE(r.databases[0].error) << *r.databases[0].error;
}

INSTANTIATE_TEST_SUITE_P(Firebird, NewerServer, testing::Values(4, 5),
                         [](const testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });

} // namespace
