// The databases of a refresh are read on several threads at once; the tree must be the
// one that reading them one after the other gives, with a database that refuses every
// login still in its place, without children.
#include "monitor/MonitorTree.h"
#include "fb/Attachment.h"
#include "fb/Maintenance.h"
#include "fb/Service.h"
#include "support/ConcurrencyGate.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// The live server's readings, over the server's properties fetched once and narrowed to
// the databases of this test, so that both builds see the same list whatever else the
// server holds meanwhile. Counts the readings that run at the same time.
class FixedServer : public monitor::Source {
public:
    FixedServer(monitor::LiveSource& live, fb::ServerProperties properties)
        : m_live(live), m_properties(std::move(properties))
    {
    }
    fb::ServerProperties fetchServerProperties() override { return m_properties; }
    monitor::DatabaseReading readDatabase(const std::string& path) override
    {
        int now = ++m_running;
        int seen = m_mostAtOnce.load();
        while (now > seen && !m_mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        monitor::DatabaseReading r = m_live.readDatabase(path);
        --m_running;
        return r;
    }
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    monitor::LiveSource& m_live;
    fb::ServerProperties m_properties;
    std::atomic<int> m_running{0};
    std::atomic<int> m_mostAtOnce{0};
};

// The live server with its list of databases replaced by `paths`; every reading passes a gate
// that holds it until `atOnce` readings run together.
class GatedServer : public monitor::Source {
public:
    GatedServer(monitor::LiveSource& live, fb::ServerProperties properties, int atOnce)
        : gate(atOnce), m_live(live), m_properties(std::move(properties))
    {
    }
    fb::ServerProperties fetchServerProperties() override { return m_properties; }
    monitor::DatabaseReading readDatabase(const std::string& path) override
    {
        gate.enter();
        monitor::DatabaseReading r = m_live.readDatabase(path);
        gate.leave();
        return r;
    }
    testsupport::ConcurrencyGate gate;

private:
    monitor::LiveSource& m_live;
    fb::ServerProperties m_properties;
};

const monitor::Node* databaseNode(const monitor::Content& c, const std::string& path)
{
    for (const monitor::Node& n : c.attachedDatabases)
        if (n.caption == QString::fromStdString(path))
            return &n;
    return nullptr;
}

} // namespace

TEST(ConcurrentRefresh, TheTreeIsTheOneReadOneDatabaseAfterTheOther)
{
    const TestServer& server = TestServer::get();
    std::vector<std::unique_ptr<ScratchDatabase>> databases;
    std::vector<fb::Attachment> holders;
    for (int i = 0; i < 6; ++i) {
        databases.push_back(std::make_unique<ScratchDatabase>("concurrent_" + std::to_string(i) + ".fdb"));
        holders.push_back(databases.back()->attach());
    }
    // Every new attachment to this one is refused: it is shut down to a single attachment,
    // which the holder has. (A failing ON CONNECT trigger would not do: the program's
    // attachments skip the database's triggers.)
    ScratchDatabase refusing("concurrent_refusing.fdb");
    {
        fb::Service shutdown = fb::Service::attach(fb::TProtocol::TCP, server.host, server.login);
        fb::startShutdown(shutdown, refusing.path(), fb::ShutdownMode::Single, fb::ShutdownWay::Force, 0);
        fb::readToEnd(shutdown);
    }
    fb::Attachment refusingHolder = refusing.attach();
    EXPECT_THROW(refusing.attach(), fb::Error);
    const std::string employee = server.localPath("employee.fdb");
    fb::Attachment employeeHolder = fb::Attachment::open(server.tcpPath("employee.fdb"), server.login);

    monitor::LiveSource live(fb::Service::attach(fb::TProtocol::TCP, server.host, server.login), fb::TProtocol::TCP,
                             server.host, server.login);
    fb::ServerProperties properties = live.fetchServerProperties();
    std::vector<std::string> ours{employee, refusing.path()};
    for (const auto& db : databases)
        ours.push_back(db->path());
    std::erase_if(properties.databasePaths, [&](const std::string& p) {
        return std::find(ours.begin(), ours.end(), p) == ours.end();
    });
    ASSERT_EQ(properties.databasePaths.size(), ours.size()) << "the server reports every database of the test";

    const QLocale locale(QLocale::English);
    FixedServer oneByOne(live, properties);
    const monitor::Content sequential = monitor::build(oneByOne, locale, 1);
    FixedServer atOnce(live, properties);
    const monitor::Content concurrent = monitor::build(atOnce, locale);

    EXPECT_EQ(oneByOne.mostAtOnce(), 1);
    EXPECT_GT(atOnce.mostAtOnce(), 1) << "the databases were read at the same time";
    EXPECT_EQ(monitor::toText(concurrent), monitor::toText(sequential));

    // What the tree holds: the refusing database with no children, the others with their
    // header lines, categories and the users attached to them.
    const monitor::Node* refused = databaseNode(concurrent, refusing.path());
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->children.isEmpty());
    for (const std::string& path : ours) {
        if (path == refusing.path())
            continue;
        const monitor::Node* db = databaseNode(concurrent, path);
        ASSERT_NE(db, nullptr) << path;
        ASSERT_GT(db->children.size(), 2 + static_cast<qsizetype>(monitor::categories().size())) << path;
        EXPECT_TRUE(db->children[0].caption.startsWith("ODS Version = ")) << path;
        EXPECT_EQ(db->children.back().caption, QString::fromStdString(server.login.user).toUpper()) << path;
    }
    EXPECT_FALSE(concurrent.attachedUsers.isEmpty());

    refusingHolder.drop();
}

// A refresh as vigilo-cli reads it (the default number of readers) reads every database of a
// list of 50 at the same time, each on a thread and an attachment of its own; a list of 200
// takes turns on as many threads as the limit, never one per database. The same database
// listed again and again is read as often, all of it.
TEST(ConcurrentRefresh, ReadsFiftyDatabasesAtOnceAndTwoHundredOnTheLimitsThreads)
{
    const TestServer& server = TestServer::get();
    fb::Attachment employeeHolder = fb::Attachment::open(server.tcpPath("employee.fdb"), server.login);
    monitor::LiveSource live(fb::Service::attach(fb::TProtocol::TCP, server.host, server.login), fb::TProtocol::TCP,
                             server.host, server.login);
    fb::ServerProperties properties = live.fetchServerProperties();
    const struct {
        size_t count;
        int atOnce;
    } cases[] = {{50, 50}, {200, monitor::DatabaseReaders}};
    for (const auto& [count, atOnce] : cases) {
        SCOPED_TRACE(count);
        properties.databasePaths.assign(count, server.localPath("employee.fdb"));
        GatedServer source(live, properties, atOnce);
        const int threadsBefore = testsupport::processThreadCount();
        const monitor::ServerReading reading = monitor::readServer(source);

        EXPECT_TRUE(source.gate.filled()) << "only " << source.gate.mostAtOnce() << " databases were read at once";
        EXPECT_EQ(source.gate.mostAtOnce(), atOnce) << "never more at once than the limit";
        EXPECT_EQ(source.gate.threadsUsed(), static_cast<size_t>(atOnce));
        EXPECT_LT(source.gate.threadsUsed(), size_t{200}) << "a long list takes turns";
        EXPECT_LE(source.gate.processThreadsWhenFilled() - threadsBefore, atOnce - 1)
            << "the reading threads are all the refresh starts, the calling thread among them";
        ASSERT_EQ(reading.databases.size(), count);
        for (const monitor::DatabaseReading& d : reading.databases) {
            EXPECT_TRUE(d.header.has_value());
            EXPECT_TRUE(d.users.has_value());
            EXPECT_EQ(d.error, std::nullopt);
        }
    }
    live.takeService().detach();
}
