// The exporter's kept attachments against a Firebird server instance of this test's own,
// where nothing else is attached: the reads after the first log in nowhere, the kept
// attachments count nowhere, a database whose users have left is let go (by the watcher
// between reads, or by the next read, also when two exporters keep it), a kept attachment
// that was lost is attached anew, and what is kept is detached when the keeper ends.
#include "fb/Attachment.h"
#include "fb/Monitoring.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "metrics/KeptAttachments.h"
#include "metrics/Metrics.h"
#include "metrics/ServerReading.h"
#include "support/PrivateServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using testsupport::PrivateServer;

namespace {

using namespace std::chrono_literals;

// The value of a series with these labels; NaN when there is none.
double valueOf(const std::vector<metrics::Family>& families, const std::string& series, const metrics::Labels& labels)
{
    for (const metrics::Family& f : families)
        if (metrics::seriesName(f) == series)
            for (const metrics::Sample& s : f.samples)
                if (s.labels == labels)
                    return s.value;
    return std::nan("");
}

std::vector<std::string> pathsOf(const metrics::ServerReading& r)
{
    std::vector<std::string> paths;
    for (const metrics::DatabaseReading& d : r.databases)
        paths.push_back(d.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A server with databases of its own and the test's user attachments to them.
class KeptServer {
public:
    explicit KeptServer(const std::string& name, int databases)
        : server(name + "-" + std::to_string(::getpid())), where{fb::TProtocol::TCP, server.host, server.login}
    {
        for (int i = 0; i < databases; ++i) {
            paths.push_back(server.dataDir + "/kept_" + std::to_string(i) + ".fdb");
            fb::Attachment::create(server.host + ":" + paths.back(), server.login).close();
        }
        std::sort(paths.begin(), paths.end());
    }
    fb::Attachment user(size_t database) const
    {
        return fb::Attachment::open(server.host + ":" + paths.at(database), server.login);
    }
    // What the server's service manager says now: attachments, and the databases it lists.
    fb::ServerProperties properties() const
    {
        fb::Service s = fb::Service::attach(fb::TProtocol::TCP, server.host, server.login);
        fb::ServerProperties p = fb::fetchServerProperties(s);
        s.detach();
        std::sort(p.databasePaths.begin(), p.databasePaths.end());
        return p;
    }
    // Waits until the server lists these databases (it closes a database a moment after its
    // last attachment ended).
    bool lists(std::vector<std::string> expected, std::chrono::milliseconds limit = 10s) const
    {
        std::sort(expected.begin(), expected.end());
        const auto end = std::chrono::steady_clock::now() + limit;
        while (properties().databasePaths != expected) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    metrics::ServerReading read(metrics::KeptAttachments* kept, const std::vector<std::string>& named = {}) const
    {
        return metrics::readServer(where, named, nullptr, metrics::MetricsReaders, kept);
    }

    PrivateServer server;
    health::ServerLogin where;
    std::vector<std::string> paths;
};

} // namespace

// Two databases with one user each. After the first read, reads open no attachment, take one
// snapshot per database, and report what the server would without the exporter; so does
// another exporter's read beside it and a one-off read (vigilo-cli metrics).
TEST(KeptAttachments, TheReadsAfterTheFirstLogInNowhereAndCountNothingOfTheirs)
{
    KeptServer s("kept-reads", 2);
    fb::Attachment first = s.user(0), second = s.user(1);
    metrics::KeptAttachments kept(metrics::exporterProcessName("/usr/bin/vigilo-cli"), 1h);
    metrics::KeptAttachments another(metrics::exporterProcessName("/opt/vigilo/bin/vigilo-cli"), 1h);
    const metrics::ServerReading initial = s.read(&kept);
    ASSERT_TRUE(initial.up) << initial.error.value_or("");
    EXPECT_EQ(kept.size(), 2u);
    s.read(&another);
    EXPECT_EQ(another.size(), 2u);
    // Six attachments on the server now: the users' and the two exporters' kept ones.
    EXPECT_EQ(s.properties().attachmentCount, 6);

    const struct {
        const char* who;
        metrics::KeptAttachments* kept;
    } readers[] = {{"the exporter", &kept}, {"another exporter", &another}, {"a one-off read", nullptr}};
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.who);
        for (int round = 0; round < 3; ++round) {
            const uint64_t attachmentsBefore = fb::Attachment::opened();
            const uint64_t snapshotsBefore = fb::monitoringSnapshotsTaken();
            const metrics::ServerReading r = s.read(reader.kept);
            ASSERT_TRUE(r.up) << r.error.value_or("");
            EXPECT_EQ(fb::monitoringSnapshotsTaken() - snapshotsBefore, 2u);
            EXPECT_EQ(fb::Attachment::opened() - attachmentsBefore, reader.kept ? 0u : 2u);
            EXPECT_EQ(pathsOf(r), s.paths);
            const std::vector<metrics::Family> f = metrics::families(r, 0);
            EXPECT_EQ(valueOf(f, "firebird_server_attachments", {}), 2);
            EXPECT_EQ(valueOf(f, "firebird_attached_databases", {}), 2);
            for (const std::string& path : s.paths) {
                EXPECT_EQ(valueOf(f, "firebird_database_up", {{"database", path}}), 1);
                EXPECT_EQ(valueOf(f, "firebird_attachments", {{"database", path}, {"state", "idle"}}), 1) << path;
                EXPECT_EQ(valueOf(f, "firebird_attachments", {{"database", path}, {"state", "active"}}), 0) << path;
                EXPECT_EQ(valueOf(f, "firebird_transactions", {{"database", path}, {"state", "active"}}), 0) << path;
                EXPECT_EQ(valueOf(f, "firebird_statements", {{"database", path}, {"state", "running"}}), 0) << path;
            }
        }
    }
    EXPECT_EQ(kept.size(), 2u);
}

// The users leave one database: the watcher lets the exporter's attachment go between reads,
// or the next read does (also when two exporters keep it), and the server stops listing it.
// A database named on the command line that only the exporter attaches is read, not kept.
TEST(KeptAttachments, ADatabaseWhoseUsersLeftIsLetGo)
{
    const struct {
        const char* how;
        std::chrono::milliseconds watchInterval;
        int keepers;
    } cases[] = {
        {"by the watcher", 100ms, 1},
        {"by the next read", 1h, 1},
        {"by the next read of each of two exporters", 1h, 2},
    };
    KeptServer s("kept-letgo", 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::unique_ptr<metrics::KeptAttachments>> keepers;
        for (int i = 0; i < c.keepers; ++i)
            keepers.push_back(std::make_unique<metrics::KeptAttachments>(
                metrics::exporterProcessName("/usr/bin/vigilo-cli"), c.watchInterval));
        fb::Attachment stays = s.user(0);
        std::optional<fb::Attachment> leaves = s.user(1);
        for (auto& k : keepers) {
            ASSERT_TRUE(s.read(k.get()).up);
            EXPECT_EQ(k->size(), 2u);
        }
        leaves->close();
        leaves.reset();
        if (c.watchInterval < 1s) {
            EXPECT_TRUE(s.lists({s.paths[0]})) << "the watcher kept the database open";
            EXPECT_EQ(keepers[0]->size(), 1u);
        } else {
            for (auto& k : keepers) {
                const metrics::ServerReading r = s.read(k.get());
                const std::vector<metrics::Family> f = metrics::families(r, 0);
                // The server listed it only for the exporters' sake.
                EXPECT_EQ(pathsOf(r), std::vector<std::string>{s.paths[0]});
                EXPECT_EQ(valueOf(f, "firebird_attached_databases", {}), 1);
                EXPECT_EQ(valueOf(f, "firebird_server_attachments", {}), 1);
                EXPECT_EQ(k->size(), 1u);
            }
            EXPECT_TRUE(s.lists({s.paths[0]})) << "a read kept the database open";
        }
        // Named, it is read all the same, and let go at once.
        for (auto& k : keepers) {
            const metrics::ServerReading named = s.read(k.get(), {s.paths[1]});
            ASSERT_EQ(named.databases.size(), 1u);
            EXPECT_FALSE(named.databases[0].error) << *named.databases[0].error;
            EXPECT_EQ(valueOf(metrics::families(named, 0), "firebird_attached_databases", {}), 1);
            EXPECT_EQ(k->size(), 0u) << "only the database named is kept by a read of it";
        }
        EXPECT_TRUE(s.lists({s.paths[0]}));
        stays.close();
        EXPECT_TRUE(s.lists({})) << "a keeper kept the database open";
    }
}

// A kept attachment that is lost, as the server restarts or a DBA ends it: the next read
// attaches anew and reads the database whole; a read of a server that is down gives
// firebird_up 0 and keeps nothing.
TEST(KeptAttachments, ALostAttachmentIsAttachedAnew)
{
    const struct {
        const char* what;
        bool restart;
    } cases[] = {{"the server restarts", true}, {"the attachment is ended", false}};
    KeptServer s("kept-lost", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        metrics::KeptAttachments kept(metrics::exporterProcessName("/usr/bin/vigilo-cli"), 1h);
        std::optional<fb::Attachment> user = s.user(0);
        ASSERT_TRUE(s.read(&kept).up);
        ASSERT_EQ(kept.size(), 1u);
        if (c.restart) {
            user.reset();
            s.server.kill();
            const metrics::ServerReading down = s.read(&kept);
            EXPECT_FALSE(down.up);
            EXPECT_EQ(kept.size(), 0u);
            s.server.start();
            user = s.user(0);
        } else {
            // Ended from the user's attachment, as a DBA would end it.
            fb::Transaction tr(*user, fb::Transaction::Mode::ReadCommitted);
            fb::Statement q(tr, "delete from mon$attachments where mon$attachment_id <> current_connection "
                                "and mon$system_flag = 0");
            q.execute();
            tr.commit();
        }
        const uint64_t attachmentsBefore = fb::Attachment::opened();
        const metrics::ServerReading r = s.read(&kept);
        ASSERT_TRUE(r.up) << r.error.value_or("");
        ASSERT_EQ(r.databases.size(), 1u);
        EXPECT_FALSE(r.databases[0].error) << *r.databases[0].error;
        EXPECT_EQ(valueOf(metrics::families(r, 0), "firebird_database_up", {{"database", s.paths[0]}}), 1);
        EXPECT_EQ(valueOf(metrics::families(r, 0), "firebird_server_attachments", {}), 1);
        EXPECT_EQ(fb::Attachment::opened() - attachmentsBefore, 1u);
        EXPECT_EQ(kept.size(), 1u);
        // And kept again: the read after it opens nothing.
        const uint64_t before = fb::Attachment::opened();
        EXPECT_TRUE(s.read(&kept).up);
        EXPECT_EQ(fb::Attachment::opened(), before);
    }
}

// The keeper's end detaches what it keeps; the users stay.
TEST(KeptAttachments, WhatIsKeptIsDetachedWhenTheKeeperEnds)
{
    KeptServer s("kept-end", 3);
    std::vector<fb::Attachment> users;
    for (size_t i = 0; i < s.paths.size(); ++i)
        users.push_back(s.user(i));
    {
        metrics::KeptAttachments kept(metrics::exporterProcessName("/usr/bin/vigilo-cli"), 1h);
        ASSERT_TRUE(s.read(&kept).up);
        EXPECT_EQ(kept.size(), 3u);
        EXPECT_EQ(s.properties().attachmentCount, 6);
    }
    EXPECT_EQ(s.properties().attachmentCount, 3);
    EXPECT_EQ(s.properties().databasePaths, s.paths);
}
