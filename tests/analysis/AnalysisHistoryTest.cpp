// The history of analyses: folder names no text can lead out of, the JSON kept and read back
// unchanged, the previous analysis of the same database found, what changed between two, and
// damaged files reported, skipped and left as they are.
#include "analysis/AnalysisFile.h"
#include "analysis/AnalysisHistory.h"
#include "analysis/AnalysisJson.h"
#include "analysis/Comparison.h"
#include "platform/AtomicFile.h"
#include "support/Program.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <set>

using namespace analysis;

namespace {

// Analyses the saved gstat report of the fixtures, so the tests here need no server and start from
// the same figures. The server name given here is kept in the analysis, and the test of one server
// by two names relies on it.
Analysis fixtureAnalysis()
{
    // Unset, getenv gives null, which a std::string must not be built from; the empty text then
    // makes the path start at the root, as /statistics/gstat-a-r.txt.
    const char* dir = std::getenv("VIGILO_FIXTURES");
    Analysis a = analyseReportFile(std::string(dir ? dir : "") + "/statistics/gstat-a-r.txt", "localhost/3050", {});
    for (TableStats& t : a.report.tables)
        for (IndexStats& i : t.indexes)
            i.storedSelectivity = 0;   // as for indexes made before their rows
    // The zeros were put in by hand, so the flag has to say they were read.
    a.storedSelectivityRead = true;
    // Findings are computed from the figures as they stand, so this has to come after the changes
    // above. A test that alters figures and looks at findings must call it again.
    computeFindings(a);
    return a;
}

// Two analyses are compared as JSON text. QJsonObject keeps its keys sorted, so equal content
// gives equal text, but a field toJson leaves out would go unnoticed.
std::string json(const Analysis& a) { return QJsonDocument(toJson(a)).toJson().toStdString(); }

// Gives a reference into the analysis, so assigning through it changes that analysis. Adding a
// table may move the others and end the reference. An unknown name throws, which fails the test
// instead of altering the wrong table.
TableStats& table(Analysis& a, const std::string& name)
{
    for (TableStats& t : a.report.tables)
        if (t.name == name)
            return t;
    throw std::runtime_error("no table " + name);
}

} // namespace

TEST(AnalysisHistory, FolderNamesStayInsideTheHistory)
{
    // Names that climb out, name a root, hide a folder or look like an option, and three spellings
    // of localhost 3050 that would fall together if separators simply became underscores. The
    // length 8 keeps the NUL inside the text; without it the string would end after "nul".
    const std::string names[] = {"", ".", "..", "../..", "../../etc/passwd", "/", "a/b", "a\\b", "C:\\fb\\x.fdb",
                                 "localhost/3050", "localhost_3050", "localhost:3050", "\xc3\xa9t\xc3\xa9.fdb",
                                 std::string("nul\0byte", 8), std::string(500, 'x') + "/shop.fdb", ".hidden",
                                 "-rf", "a\nb"};
    std::set<QString> seen;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QString folder = safeFolderName(name, "local");
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_LE(folder.size(), 80);
        // A leading dot would hide the folder or make it "." or "..", and a leading dash reads as
        // an option to command line tools.
        EXPECT_FALSE(folder.startsWith(QLatin1Char('.')) || folder.startsWith(QLatin1Char('-')));
        // isLetterOrNumber also holds for letters such as é, so the limit of 128 is what keeps the
        // name to ASCII.
        for (const QChar c : folder)
            EXPECT_TRUE((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                        || c == QLatin1Char('_'))
                << folder.toStdString();
        // The set lives across the whole loop, so a name is checked against all those before it;
        // insert gives false when the folder was already taken.
        EXPECT_TRUE(seen.insert(folder).second) << "two names share " << folder.toStdString();
        const AnalysisHistory history(QStringLiteral("/history"));
        // One slash each before history, the server's folder and the database's folder makes
        // three. cleanPath resolves any "..", so a name that climbed or added a level would change
        // the count.
        EXPECT_EQ(QDir::cleanPath(history.folder(name, name)).count(QLatin1Char('/')), 3);
        EXPECT_TRUE(QDir::cleanPath(history.folder(name, name)).startsWith(QLatin1String("/history/")));
    }
    EXPECT_TRUE(safeFolderName(std::string(500, 'x') + "/shop.fdb", "database").contains(QLatin1String("shop.fdb")))
        << "a long path keeps its file name";
    EXPECT_TRUE(safeFolderName("", "local").startsWith(QLatin1String("local-")));
}

TEST(AnalysisHistory, AnAnalysisIsKeptAndReadBackUnchanged)
{
    const Analysis a = fixtureAnalysis();
    // Without a finding the comparisons below would say nothing about how findings are written and
    // read.
    ASSERT_FALSE(a.findings.empty());
    // First the conversion alone, without a file, so that a failure here is told apart from one in
    // saving or loading.
    EXPECT_EQ(json(analysisFromJson(toJson(a))), json(a));

    QTemporaryDir dir;
    const AnalysisHistory history(dir.path());
    const QString path = history.save(a);
    EXPECT_TRUE(path.startsWith(history.folder(a.server, a.database) + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QLatin1String("Z.json")));
    EXPECT_EQ(json(AnalysisHistory::load(path)), json(a));

    // The whole model is in the file, with numbers as numbers and the report's missing figures as null.
    const QJsonObject doc = QJsonDocument::fromJson(platform::readWholeFile(path, 1 << 24)).object();
    EXPECT_EQ(doc.value(QStringLiteral("takenAt")).toString(), QStringLiteral("2026-12-16T17:10:59Z"));
    // The fifth table of the fixture's report; the check of its name shows at once if that order
    // has changed.
    const QJsonObject vers = doc.value(QStringLiteral("tables")).toArray().at(4).toObject();
    EXPECT_EQ(vers.value(QStringLiteral("name")).toString(), QStringLiteral("VERS"));
    EXPECT_EQ(vers.value(QStringLiteral("versions")).toDouble(), 6000);
    // A missing key would be undefined, not null, so this holds only if the key is written with an
    // explicit null.
    EXPECT_TRUE(vers.value(QStringLiteral("blobs")).isNull());
    EXPECT_EQ(doc.value(QStringLiteral("findings")).toArray().at(0).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("backVersions"));
}

TEST(AnalysisHistory, ThePreviousAnalysisAndWhatChangedSinceThen)
{
    QTemporaryDir dir;
    const AnalysisHistory history(dir.path());
    Analysis first = fixtureAnalysis();
    const QString firstPath = history.save(first);
    // The same second once more: a file of its own, newer.
    Analysis again = first;
    // One page more than in the first analysis, so the JSON tells the two apart although their
    // times are equal.
    table(again, "LONGROWS").dataPages = 1001;
    const QString againPath = history.save(again);
    EXPECT_NE(againPath, firstPath);
    // Newest first; within the same second the one saved last comes first.
    EXPECT_EQ(history.files(first.server, first.database), (QStringList{againPath, firstPath}));
    // Another database, another server: other folders.
    Analysis other = first;
    other.database = "/other.fdb";
    history.save(other);
    other.database = first.database;
    other.server = "elsewhere";
    history.save(other);
    EXPECT_EQ(history.files(first.server, first.database).size(), 2);

    // Copied from the first analysis, not from the second, so LONGROWS has 1000 pages here against
    // 1001 in the one it is compared with.
    Analysis later = first;
    later.takenAt += 3600;
    table(later, "VERS").dataPages = 52;
    table(later, "VERS").versions = 8000;
    table(later, "LONGROWS").averageFill = 90;   // restored: the low fill is gone
    for (TableStats& t : later.report.tables)
        for (IndexStats& i : t.indexes)
            if (i.name == "STALE_CODE")
                i.depth = 4;   // a new finding
    TableStats added;
    added.name = "NEW_TABLE";
    added.dataPages = 3;
    // Added after the changes made through table(), as growing the vector may move its elements.
    later.report.tables.push_back(added);
    // The findings copied from the first analysis would still hold the low fill and lack the index
    // depth.
    computeFindings(later);

    std::vector<std::string> problems;
    const std::optional<Analysis> previous = history.previous(later.server, later.database, later.takenAt, problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_TRUE(previous);
    EXPECT_EQ(json(*previous), json(again)) << "the newest one taken before";
    EXPECT_EQ(json(*history.previous(first.server, first.database, first.takenAt, problems)), json(again))
        << "one taken in the same second counts";
    // The time given is the latest one allowed, so a second less shuts out both analyses and
    // nothing is left.
    EXPECT_FALSE(history.previous(first.server, first.database, first.takenAt - 1, problems)) << "none taken before the first";

    const Comparison c = compare(*previous, later);
    EXPECT_EQ(c.previousTakenAt, first.takenAt);
    // Tables whose figures stayed the same are left out. The three come in the order of their
    // growth in pages: 12 (40 to 52), 3 and -1.
    ASSERT_EQ(c.tables.size(), 3u);
    EXPECT_EQ(c.tables[0].table, "VERS");
    EXPECT_EQ(c.tables[0].dataPagesBefore, 40);
    EXPECT_EQ(c.tables[0].dataPagesAfter, 52);
    EXPECT_EQ(c.tables[0].versionsGrowth(), 2000);
    EXPECT_EQ(c.tables[1].table, "NEW_TABLE");
    // A table that was not there before has no earlier figure, yet its growth counts from zero: 3
    // pages.
    EXPECT_EQ(c.tables[1].dataPagesBefore, std::nullopt);
    EXPECT_EQ(c.tables[1].dataPagesGrowth(), 3);
    EXPECT_EQ(c.tables[2].table, "LONGROWS");
    EXPECT_EQ(c.tables[2].dataPagesGrowth(), -1);
    // The back versions finding stands in both analyses, so it is neither new nor resolved,
    // although VERS went from 6000 versions to 8000.
    ASSERT_EQ(c.newFindings.size(), 1u);
    EXPECT_EQ(c.newFindings[0].kind, FindingKind::IndexDepth);
    ASSERT_EQ(c.resolvedFindings.size(), 1u);
    EXPECT_EQ(c.resolvedFindings[0].kind, FindingKind::LowFill);
    EXPECT_EQ(c.resolvedFindings[0].table, "LONGROWS");
}

// One server reached by several names keeps one history of a database: the names the
// server is reached by on its default port, and this machine's loopback names, are one.
TEST(AnalysisHistory, OneServerByTwoNamesKeepsOneHistory)
{
    // The key is the host in lower case, with a loopback address turned into localhost and the
    // default port dropped, be it written 3050 or gds_db. Another port stays, and an empty name
    // stays empty.
    const struct {
        std::string name, key;
    } keys[] = {
        {"localhost/3050", "localhost"}, {"LocalHost", "localhost"},     {"127.0.0.1/gds_db", "localhost"},
        {"[::1]", "localhost"},          {"[::1]/3051", "localhost/3051"}, {"db1/3051", "db1/3051"},
        {"DB1/3050", "db1"},             {"", ""},
    };
    for (const auto& k : keys)
        EXPECT_EQ(AnalysisHistory::serverKey(k.name), k.key) << k.name;

    QTemporaryDir dir;
    const AnalysisHistory history(dir.path());
    Analysis viaPort = fixtureAnalysis();   // taken over "localhost/3050"
    ASSERT_EQ(viaPort.server, "localhost/3050");
    history.save(viaPort);
    std::vector<std::string> problems;
    Analysis viaName = viaPort;
    viaName.server = "localhost";
    viaName.takenAt += 60;
    const std::optional<Analysis> before = history.previous(viaName.server, viaName.database, viaName.takenAt, problems);
    ASSERT_TRUE(before) << "the analysis over localhost/3050 is the one before";
    // Only the folder goes by the key; the analysis keeps the server's name as it was written.
    EXPECT_EQ(before->server, "localhost/3050");
    EXPECT_EQ(history.folder("localhost", viaName.database), history.folder("localhost/3050", viaName.database));
    // Another port is another server.
    EXPECT_FALSE(history.previous("localhost/3051", viaName.database, viaName.takenAt, problems));

    // An analysis kept before in a folder named after the server as it was written is read
    // by every name of the server; one of another server beside it is not.
    Analysis old = viaPort;
    // An hour before 17:10:59 is 16:10:59, which the file name below has to match.
    old.takenAt -= 3600;
    // Built by hand from the name as written, since history.folder would lead to the folder of the
    // key.
    const QString oldFolder = dir.path() + QLatin1Char('/') + safeFolderName("LOCALHOST/gds_db", "local") + QLatin1Char('/')
        + safeFolderName(old.database, "database");
    old.server = "LOCALHOST/gds_db";
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    platform::writeFileAtomically(oldFolder + QStringLiteral("/20261216T161059Z.json"), QByteArray::fromStdString(json(old)));
    Analysis elsewhere = old;
    elsewhere.server = "elsewhere";
    // Ten seconds newer than the old one and in the same folder, so it would be found first if the
    // server named inside the file were not looked at.
    elsewhere.takenAt += 10;
    platform::writeFileAtomically(oldFolder + QStringLiteral("/20261216T161109Z.json"), QByteArray::fromStdString(json(elsewhere)));
    for (const char* name : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(name);
        // The second less shuts out the analysis saved over localhost/3050, so only the old folder
        // can give an answer.
        const std::optional<Analysis> found = history.previous(name, old.database, viaPort.takenAt - 1, problems);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->server, "LOCALHOST/gds_db");
        EXPECT_EQ(history.files(name, old.database).size(), 2) << "the analysis over localhost/3050 and the old one";
    }
    // A file of another server is passed over silently; it does not count as damaged.
    EXPECT_TRUE(problems.empty());
}

TEST(AnalysisHistory, ADamagedFileIsReportedSkippedAndKept)
{
    QTemporaryDir dir;
    const AnalysisHistory history(dir.path());
    Analysis a = fixtureAnalysis();
    const QString good = history.save(a);
    QJsonObject wrongKind = toJson(a);
    // Valid JSON with a value outside the known ones, so the reading of the model must refuse it,
    // not the JSON parser.
    wrongKind.insert(QStringLiteral("findings"), QJsonArray{QJsonObject{{QStringLiteral("severity"), QStringLiteral("dire")}}});
    QJsonObject noTables = toJson(a);
    noTables.remove(QStringLiteral("tables"));
    QJsonObject textForNumber = toJson(a);
    textForNumber.insert(QStringLiteral("report"), QJsonObject{{QStringLiteral("lines"), QStringLiteral("many")}});
    // The names are dated 2027, after the fixture's December 2026, so these files are tried before
    // the good one. They run from broken JSON over a foreign format to single wrong fields and an
    // empty file.
    const struct {
        const char* name;
        QByteArray content;
        const char* reason;
    } damaged[] = {
        {"20270101T000000Z.json", "{\"format\": \"vigilo-statistics-analysis\", \"ver", "it is no JSON document"},
        {"20270101T000001Z.json", "[1, 2, 3]", "it is no statistics analysis of Vigilo"},
        {"20270101T000002Z.json", "{\"format\": \"something else\"}", "it is no statistics analysis of Vigilo"},
        {"20270101T000003Z.json", QJsonDocument(noTables).toJson(), "\"tables\" is missing"},
        {"20270101T000004Z.json", QJsonDocument(wrongKind).toJson(), "unknown severity \"dire\""},
        {"20270101T000005Z.json", QJsonDocument(textForNumber).toJson(), "is no number"},
        {"20270101T000006Z.json", "", "it is no JSON document"},
    };
    const QString folder = history.folder(a.server, a.database);
    for (const auto& d : damaged)
        platform::writeFileAtomically(folder + QLatin1Char('/') + QLatin1String(d.name), d.content);

    std::vector<std::string> problems;
    // 100,000,000 seconds are a little over three years, which puts the limit after all the
    // damaged files, so none is left out for its date.
    const std::optional<Analysis> previous = history.previous(a.server, a.database, a.takenAt + 100000000, problems);
    ASSERT_TRUE(previous) << "the good file behind the damaged ones";
    EXPECT_EQ(json(*previous), json(a));
    // One problem for each damaged file and none for the good one. It must hold before the loop,
    // which uses the count to index the table.
    ASSERT_EQ(problems.size(), std::size(damaged));
    for (size_t i = 0; i < problems.size(); ++i) {
        // With seven files, problem 0 belongs to entry 6, the empty file.
        const auto& d = damaged[std::size(damaged) - 1 - i];   // newest first
        SCOPED_TRACE(d.name);
        EXPECT_NE(problems[i].find(d.name), std::string::npos) << problems[i];
        EXPECT_NE(problems[i].find("is damaged and was skipped"), std::string::npos) << problems[i];
        EXPECT_NE(problems[i].find(d.reason), std::string::npos) << problems[i];
    }
    // Saving again writes a new file and leaves every damaged one as it was.
    a.takenAt = 1830297600;   // 2028-01-01, after them
    const QString newer = history.save(a);
    EXPECT_EQ(QFileInfo(newer).fileName(), QStringLiteral("20280101T000000Z.json"));
    for (const auto& d : damaged)
        EXPECT_EQ(platform::readWholeFile(folder + QLatin1Char('/') + QLatin1String(d.name), 1 << 24), d.content) << d.name;
    // The good file is not replaced by the newer one either.
    EXPECT_TRUE(QFileInfo::exists(good));
}
