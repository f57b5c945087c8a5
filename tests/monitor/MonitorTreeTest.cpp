// Building the monitor tree from what a server answered: captions, order, the
// header lines and the attached-users list, and what a database shows when
// reading it failed part way.
#include "monitor/MonitorTree.h"
#include "fb/Error.h"

#include <gtest/gtest.h>

#include <map>

using monitor::Node;

namespace {

// The page count and page size give the size in KB the tests expect: 256 pages of 4096 bytes are
// 1,048,576 bytes, so 1,024 KB. The fixed values (12.0, 2048, 20000) stand literally in the
// expected header lines, so changing one here breaks those strings. The transaction counters are
// left unset; a test that wants them fills them in afterwards.
fb::DatabaseHeader header(int64_t pages, int64_t pageSize, int dialect, bool forced)
{
    fb::DatabaseHeader h;
    h.odsMajor = 12;
    h.odsMinor = 0;
    h.allocatedPages = pages;
    h.pageSize = pageSize;
    h.pageBuffers = 2048;
    h.sqlDialect = dialect;
    h.sweepInterval = 20000;
    h.forcedWrites = forced;
    return h;
}

// Answers as a server would have answered, one reading per database path.
class ScriptedSource : public monitor::Source {
public:
    // Both the properties and the map must be complete before monitor::build runs, since its
    // reading threads look into the map without a lock.
    fb::ServerProperties props;
    std::map<std::string, monitor::DatabaseReading> readings;
    // Makes the whole fetch throw, unlike a failing database, which is scripted as an error text
    // inside its own reading.
    bool fetchFails = false;

    fb::ServerProperties fetchServerProperties() override
    {
        if (fetchFails)
            throw fb::Error(335544721, "Unable to complete network request to host \"nowhere\".");
        return props;
    }
    // Called from several threads at once: reads the map only.
    monitor::DatabaseReading readDatabase(const std::string& path) override
    {
        // find() leaves the map unchanged for an unknown path; operator[] would insert an entry
        // while other threads are searching. A path without a script yields an empty reading: no
        // header, no users and no error text.
        auto it = readings.find(path);
        return it == readings.end() ? monitor::DatabaseReading{} : it->second;
    }
};

// Takes the captions of one level only; children are compared by passing their own list.
QStringList captions(const QList<Node>& nodes)
{
    QStringList out;
    for (const Node& n : nodes)
        out << n.caption;
    return out;
}

} // namespace

// The locale shapes the size alone: 1024 KB becomes 1,024 or 1.024, while the page buffers (2048)
// and the sweep interval (20000) stay without group separators in both languages.
TEST(DatabaseInfoLines, NumbersFollowTheLocale)
{
    struct Case {
        QLocale locale;
        fb::DatabaseHeader h;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), header(256, 4096, 3, true),
         "ODS Version = 12.0, Size = 1,024 KB, Page Buffers = 2048",
         "Database Dialect = 3, Sweep Interval = 20000, Forced Writes = Enabled"},
        {QLocale(QLocale::German, QLocale::Germany), header(256, 4096, 1, false),
         "ODS Version = 12.0, Size = 1.024 KB, Page Buffers = 2048",
         "Database Dialect = 1, Sweep Interval = 20000, Forced Writes = Disabled"},
        // 64-bit size: 3,000,000,000 pages of 16 KB
        {QLocale(QLocale::English, QLocale::UnitedStates), header(3'000'000'000LL, 16384, 3, true),
         "ODS Version = 12.0, Size = 4.8E10 KB, Page Buffers = 2048",
         "Database Dialect = 3, Sweep Interval = 20000, Forced Writes = Enabled"},
        // the largest size written in full: ten digits
        {QLocale(QLocale::English, QLocale::UnitedStates), header(2'441'406'249LL, 4096, 3, true),
         "ODS Version = 12.0, Size = 9,765,624,996 KB, Page Buffers = 2048",
         "Database Dialect = 3, Sweep Interval = 20000, Forced Writes = Enabled"},
    };
    for (const Case& c : cases) {
        // The size check must be fatal, because the two lines are indexed right after it.
        QStringList lines = monitor::DatabaseInfoLines(c.h, c.locale);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[1], c.second);
    }
    // Eleven digits are one too many to be written in full, so the exponent form appears with nine
    // significant digits: 12,345,678,901 loses its last two.
    EXPECT_EQ(monitor::formatSizeKB(12'345'678'901LL, QLocale(QLocale::English)), "1.23456789E10");
}

// Four digits are a minimum width, not a cut: 0xabc is padded to 0ABC, while 0x1a2b3 keeps all
// five of its digits.
TEST(MonitorTree, ServiceVersionIsUpperCaseHexWithFourDigitsAtLeast)
{
    EXPECT_EQ(monitor::formatServiceVersion(2), "0002");
    EXPECT_EQ(monitor::formatServiceVersion(0xabc), "0ABC");
    EXPECT_EQ(monitor::formatServiceVersion(0x1a2b3), "1A2B3");
}

// The first spelling added is the one kept: "Alice" comes before "alice", "bob" before "BOB" and
// "SYSDBA" before "sysdba", so seven names give four. The order ignores case too, or "SYSDBA"
// would stand before "bob".
TEST(MonitorTree, AttachedUsersAreSortedOnceWithoutRegardToCase)
{
    monitor::UserNameList list;
    for (const char* n : {"SYSDBA", "bob", "Alice", "BOB", "alice", "carol", "sysdba"})
        list.add(QString::fromUtf8(n));
    EXPECT_EQ(list.names(), (QStringList{"Alice", "bob", "carol", "SYSDBA"}));
}

// Covers four outcomes in one tree: a database read in full, one not read at all, one whose header
// was read but not its users, and a second full one that shares a user with the first.
TEST(MonitorTree, BuildsCaptionsInOrderAndShowsWhatCouldBeRead)
{
    ScriptedSource src;
    src.props.serverVersion = "LI-V3.0.11.33637 Firebird 3.0";
    src.props.implementation = "Firebird/Linux/AMD/Intel/x64";
    src.props.serviceVersion = 2;
    src.props.baseLocation = "/opt/firebird/";
    src.props.lockFileLocation = "/tmp/firebird/";
    src.props.messageFileLocation = "/opt/firebird/";
    src.props.securityDatabaseLocation = "/opt/firebird/security3.fdb";
    src.props.attachmentCount = 6;
    src.props.databaseCount = 4;
    src.props.databasePaths = {"/db/full.fdb", "/db/closed.fdb", "/db/nousers.fdb", "/db/second.fdb"};
    // A reading is given as header, users, error text. An error left out means that nothing
    // failed; std::nullopt for the users means they were not read, which differs from an empty
    // list.
    src.readings["/db/full.fdb"] = {header(256, 4096, 3, true), std::vector<std::string>{"SYSDBA", "alice", "alice"}};
    src.readings["/db/closed.fdb"] = {std::nullopt, std::nullopt, "database /db/closed.fdb shutdown"};
    src.readings["/db/nousers.fdb"] = {header(100, 8192, 1, false), std::nullopt, "connection lost"};
    // "ALICE" meets the "alice" of /db/full.fdb, which stands earlier in the path list, so the
    // shared user list must keep the lower-case form whichever reading finishes first.
    src.readings["/db/second.fdb"] = {header(256, 4096, 3, true), std::vector<std::string>{"ALICE", "bob"}};

    monitor::Content c = monitor::build(src, QLocale(QLocale::English));

    ASSERT_EQ(captions(c.serverProperties), (QStringList{"Version", "Configuration", "View Logfile"}));
    EXPECT_EQ(captions(c.serverProperties[0].children),
              (QStringList{"Version = LI-V3.0.11.33637 Firebird 3.0", "Implementation = Firebird/Linux/AMD/Intel/x64",
                           "Service Version = 0002"}));
    EXPECT_EQ(captions(c.serverProperties[1].children),
              (QStringList{"Base Location = /opt/firebird/", "Lock File Location = /tmp/firebird/",
                           "Message File Location = /opt/firebird/",
                           "Security Database Location = /opt/firebird/security3.fdb"}));
    EXPECT_EQ(c.serverProperties[2].picture, monitor::PicServerLog);

    EXPECT_EQ(captions(c.attachedDatabases),
              (QStringList{"Attachments = 6, Databases = 4", "/db/full.fdb", "/db/closed.fdb", "/db/nousers.fdb",
                           "/db/second.fdb"}));
    // Written out here instead of taken from monitor::categories(), so that a renamed, moved or
    // dropped category fails the test.
    const QStringList categories{"Domains", "Tables", "Indexes", "Views", "Stored Procedures", "Trigger",
                                 "Generators", "External Functions", "Exceptions", "Blob Filters", "Roles",
                                 "Foreign Keys", "View all Metadata", "DB Statistik",
                                 QString::fromUtf8("DB Sweep (aufr\xc3\xa4umen)")};
    // Two header lines, fifteen categories, then one entry per attachment: alice is attached twice
    // and appears twice here, though only once in the list of attached users.
    QStringList full = QStringList{"ODS Version = 12.0, Size = 1,024 KB, Page Buffers = 2048",
                                   "Database Dialect = 3, Sweep Interval = 20000, Forced Writes = Enabled"}
                       + categories + QStringList{"SYSDBA", "alice", "alice"};
    EXPECT_EQ(captions(c.attachedDatabases[1].children), full);
    EXPECT_TRUE(c.attachedDatabases[2].children.isEmpty());
    // With a header but no user list the entry still has its 2 + 15 children; only the users are
    // missing at the end.
    EXPECT_EQ(captions(c.attachedDatabases[3].children).size(), 2 + categories.size());
    EXPECT_EQ(c.attachedDatabases[1].children[0].picture, monitor::PicHeaderLine);
    EXPECT_EQ(c.attachedDatabases[1].children.back().picture, monitor::PicUser);
    // Index 16 is the last category: two header lines take 0 and 1, the fifteen categories 2 to
    // 16, and the users start at 17.
    EXPECT_EQ(c.attachedDatabases[1].children[16].picture, monitor::PicSweep);

    // The first variant of a name stays; the failed user list adds no one.
    EXPECT_EQ(captions(c.attachedUsers), (QStringList{"alice", "bob", "SYSDBA"}));
}

// The database entry's tool tip carries the counters the refresh read with the header;
// the captions stay as they are.
TEST(MonitorTree, DatabaseToolTipShowsTheTransactionCountersAndGaps)
{
    ScriptedSource src;
    src.props.databasePaths = {"/db/counted.fdb", "/db/old.fdb", "/db/closed.fdb"};
    fb::DatabaseHeader counted = header(256, 4096, 3, true);
    // In the order OIT, OAT, OST, Next. The expected gaps follow from them: 20,091 - 90 = 20,001,
    // 90 - 5 = 85 and 88 - 5 = 83.
    counted.transactions = fb::TransactionCounters{5, 90, 88, 20'091};
    src.readings["/db/counted.fdb"] = {counted, std::vector<std::string>{"SYSDBA"}};
    // /db/closed.fdb gets no reading at all, so the source answers for it with an empty one,
    // without an error text that could fill the tool tip.
    src.readings["/db/old.fdb"] = {header(256, 4096, 3, true), std::vector<std::string>{}};   // no counters
    const struct {
        QLocale locale;
        QString expected;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         "OIT = 5, OAT = 90, OST = 88, Next = 20,091\nNext - OAT = 20,001, OAT - OIT = 85, OST - OIT = 83"},
        {QLocale(QLocale::German, QLocale::Germany),
         "OIT = 5, OAT = 90, OST = 88, Next = 20.091\nNext - OAT = 20.001, OAT - OIT = 85, OST - OIT = 83"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const monitor::Content content = monitor::build(src, c.locale);
        // One summary line and three databases. props.databaseCount is still unset here, so the
        // entries follow the path list and not the count.
        ASSERT_EQ(content.attachedDatabases.size(), 4);
        const Node& db = content.attachedDatabases[1];
        EXPECT_EQ(db.toolTip, c.expected);
        EXPECT_EQ(db.caption, "/db/counted.fdb");
        EXPECT_EQ(db.children.size(), 2 + 15 + 1) << "header lines, categories, one user: nothing added";
        EXPECT_EQ(content.attachedDatabases[2].toolTip, "") << "no counters, no tool tip";
        EXPECT_EQ(content.attachedDatabases[3].toolTip, "") << "not read, no tool tip";
    }
}

// A database that could not be read, or only in part, says why in the server's words: in its
// tool tip (after the counters, where there are some) and after its caption in the text, on
// the one line of the entry. A database read in full says nothing of the kind.
TEST(MonitorTree, AnEntryThatCouldNotBeReadSaysWhy)
{
    fb::DatabaseHeader counted = header(256, 4096, 3, true);
    counted.transactions = fb::TransactionCounters{5, 90, 88, 20'091};
    const QString counters =
        "OIT = 5, OAT = 90, OST = 88, Next = 20,091\nNext - OAT = 20,001, OAT - OIT = 85, OST - OIT = 83";
    // The server's text takes two forms. The tool tip keeps its line breaks; the text line joins
    // them, so a break followed by "-" turns into "; ". The wording also tells a database not read
    // at all from one where only the users are missing.
    const struct {
        const char* path;
        monitor::DatabaseReading reading;
        QString toolTip;
        QString textLine;
        qsizetype children;
    } cases[] = {
        {"/db/closed.fdb",
         {std::nullopt, std::nullopt, "database /db/closed.fdb shutdown"},
         "Could not be read: database /db/closed.fdb shutdown",
         "  /db/closed.fdb (could not be read: database /db/closed.fdb shutdown)",
         0},
        {"/db/gone.fdb",
         {std::nullopt, std::nullopt,
          "I/O error during \"open\" operation for file \"/db/gone.fdb\"\n-Error while trying to open file\n-No "
          "such file or directory"},
         "Could not be read: I/O error during \"open\" operation for file \"/db/gone.fdb\"\n-Error while trying to "
         "open file\n-No such file or directory",
         "  /db/gone.fdb (could not be read: I/O error during \"open\" operation for file \"/db/gone.fdb\"; Error "
         "while trying to open file; No such file or directory)",
         0},
        {"/db/half.fdb",
         {counted, std::nullopt, "Error reading data from the connection."},
         counters + "\nIts users could not be read: Error reading data from the connection.",
         "  /db/half.fdb (its users could not be read: Error reading data from the connection.)",
         2 + 15},
        {"/db/full.fdb", {counted, std::vector<std::string>{"SYSDBA"}}, counters, "  /db/full.fdb", 2 + 15 + 1},
    };
    // The paths are added in the order of the cases, which the loop below relies on to match each
    // entry to its case.
    ScriptedSource src;
    for (const auto& c : cases) {
        src.props.databasePaths.push_back(c.path);
        src.readings[c.path] = c.reading;
    }
    const monitor::Content content = monitor::build(src, QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList text = monitor::toText(content).split('\n');
    ASSERT_EQ(content.attachedDatabases.size(), 1 + static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        // Entry 0 is the summary line, so case i is found at i + 1.
        const Node& db = content.attachedDatabases[static_cast<qsizetype>(i) + 1];
        EXPECT_EQ(db.caption, cases[i].path) << "the caption stays the path";
        EXPECT_EQ(db.toolTip, cases[i].toolTip);
        EXPECT_EQ(db.children.size(), cases[i].children);
        // Compares whole lines, indentation included, so the line of /db/full.fdb matches only if
        // nothing follows the path.
        EXPECT_TRUE(text.contains(cases[i].textLine)) << monitor::toText(content).toStdString();
    }
}

// An untouched source stands for a server with nothing attached; a failed fetch must reach the
// caller as an exception instead of giving an empty tree.
TEST(MonitorTree, NoDatabasesAndAFailedFetch)
{
    ScriptedSource src;
    monitor::Content c = monitor::build(src, QLocale(QLocale::English));
    EXPECT_EQ(captions(c.attachedDatabases), QStringList{"Attachments = 0, Databases = 0"});
    EXPECT_TRUE(c.attachedUsers.isEmpty());
    EXPECT_EQ(monitor::toText(c).section('\n', 11),
              "Attached Databases\n  Attachments = 0, Databases = 0\nAttached Users\nServer Users Security\n");

    // Without the properties there is no list of databases to read, so the error passes through
    // build unchanged in type.
    src.fetchFails = true;
    EXPECT_THROW(monitor::build(src, QLocale()), fb::Error);
}
