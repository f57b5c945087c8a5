/*
 * Keeps analyses as JSON files and finds them again by server, database and time. The folder is
 * computed from the two names on each call, so saving and listing meet in the same place without
 * an index. The time in the file name gives the order; what a file really holds is known only
 * after loading it. The search for an earlier analysis therefore walks the sorted files and checks
 * the content of each until one fits.
 */
#include "analysis/AnalysisHistory.h"

#include "analysis/AnalysisJson.h"
#include "platform/AtomicFile.h"
#include "platform/CommonData.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstdint>

namespace analysis {

namespace {

// An analysis of thousands of tables takes a few megabytes; larger files are not ours.
constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;
// Counts the whole folder name, with the dash and the checksum.
constexpr qsizetype MaxNameLength = 80;

// The same text has to give the same eight digits on each run, or the folders already on disk are
// no longer found. The 32-bit product is meant to wrap around, and small values are padded with
// zeros to keep the length fixed.
QString hashOf(std::string_view text)
{
    uint32_t h = 2166136261u;   // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

// "20261216T171058Z" or "20261216T171058Z-2" (the second of that second); sorts by time.
struct FileName {
    QString time;
    int number = 1;
    static std::optional<FileName> parse(const QString& name)
    {
        // The shortest valid name has 21 characters: 16 for the time up to its "Z" and 5 for
        // ".json". The size is tested before name[15] is read.
        if (!name.endsWith(QLatin1String(".json")) || name.size() < 21 || name[15] != QLatin1Char('Z'))
            return std::nullopt;
        FileName f{name.left(16)};
        // What stands between the "Z" and ".json": nothing for the first file of a second, "-2"
        // for the next.
        const QString rest = name.mid(16, name.size() - 21);
        if (!rest.isEmpty()) {
            bool ok = false;
            // Without a leading dash toInt is not called and ok stays false, so a name such as
            // "20261216T171058Zcopy.json" is refused.
            f.number = rest.startsWith(QLatin1Char('-')) ? rest.mid(1).toInt(&ok) : 0;
            if (!ok)
                return std::nullopt;
        }
        return f;
    }
};

} // namespace

// Example: "C:\data\my db.fdb" becomes "C_data_my_db.fdb", then a dash and the checksum. Changing
// any step here gives existing databases a new folder and hides their history.
QString safeFolderName(std::string_view text, const char* empty)
{
    QString name;
    for (const QChar c : QString::fromUtf8(text.data(), qsizetype(text.size()))) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        const QChar put = plain ? c : QLatin1Char('_');
        // A run of replaced characters leaves one underscore: ":\" adds a single "_".
        if (put == QLatin1Char('_') && name.endsWith(QLatin1Char('_')))
            continue;
        name += put;
    }
    // Taken from the original text, not from the shortened name, so "a b" and "a_b" differ here.
    // Its 8 digits and the dash leave 71 of the 80 characters for the readable part.
    const QString hash = hashOf(text);
    // The end of a path tells most (the database file's name): a long name keeps its end.
    if (name.size() > MaxNameLength - hash.size() - 1)
        name = name.right(MaxNameLength - hash.size() - 1);
    // No leading dots, dashes or separators: neither "." nor ".." nor a hidden folder nor an option.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front() == QLatin1Char('_') || name.front() == QLatin1Char('-')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    // Trimming can use up the whole name: "///" becomes "_" and then nothing.
    if (name.isEmpty())
        name = QLatin1String(empty);
    return name + QLatin1Char('-') + hash;
}

AnalysisHistory::AnalysisHistory(QString root) : m_root(std::move(root)) {}

QString AnalysisHistory::defaultRoot()
{
    QString data = platform::commonDataFolder();
    if (data.isEmpty())
        data = QDir::currentPath() + QLatin1Char('/');
    // "statistics" is appended without a separator, so data has to end in one; the fallback above
    // adds its own.
    return QDir::fromNativeSeparators(data) + QStringLiteral("statistics");
}

QString AnalysisHistory::folder(const std::string& server, const std::string& database) const
{
    return m_root + QLatin1Char('/') + safeFolderName(server, "local") + QLatin1Char('/')
        + safeFolderName(database, "database");
}

QString AnalysisHistory::save(const Analysis& analysis) const
{
    const QString dir = folder(analysis.server, analysis.database);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(dir))
        throw platform::FileError(("Cannot create the folder \"" + QDir::toNativeSeparators(dir) + "\"").toStdString());
    // UTC at a fixed width, so that comparing the names as text compares the times.
    const QString time = QDateTime::fromSecsSinceEpoch(analysis.takenAt, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString path = dir + QLatin1Char('/') + time + QStringLiteral(".json");
    // A second analysis of the same second gets "-2", the third "-3"; the first carries no number,
    // which parse reads as 1.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir + QLatin1Char('/') + time + QStringLiteral("-%1.json").arg(n);
    platform::writeFileAtomically(path, QJsonDocument(toJson(analysis)).toJson(QJsonDocument::Indented));
    return path;
}

QStringList AnalysisHistory::files(const std::string& server, const std::string& database) const
{
    // A folder that does not exist yet lists no entries, so an unknown database gives an empty
    // list and no error.
    const QString dir = folder(server, database);
    std::vector<std::pair<FileName, QString>> found;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files))
        if (const std::optional<FileName> f = FileName::parse(name))
            found.emplace_back(*f, dir + QLatin1Char('/') + name);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // The numbers are compared as integers: "-10" is newer than "-2", which a comparison as
        // text would turn round.
        return a.first.time != b.first.time ? a.first.time > b.first.time : a.first.number > b.first.number;
    });
    QStringList paths;
    for (const auto& [name, path] : found)
        paths << path;
    return paths;
}

Analysis AnalysisHistory::load(const QString& path)
{
    const QByteArray data = platform::readWholeFile(path, MaxFileBytes);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw AnalysisFormatError("it is no JSON document (" + error.errorString().toStdString() + " at byte "
                                  + std::to_string(error.offset) + ")");
    if (!doc.isObject())
        throw AnalysisFormatError("it is no statistics analysis of Vigilo");
    return analysisFromJson(doc.object());
}

std::optional<Analysis> AnalysisHistory::previous(const std::string& server, const std::string& database,
                                                  int64_t notAfter, std::vector<std::string>& problems) const
{
    // The files come newest first, so the first one that fits is the answer and older ones are not
    // opened.
    for (const QString& path : files(server, database)) {
        try {
            Analysis a = load(path);
            // Two names may share a folder only by a checksum collision: such files are not this database's.
            if (a.server != server || a.database != database || a.takenAt > notAfter)
                continue;
            return a;
        } catch (const AnalysisFormatError& e) {
            problems.push_back("The history file \"" + QDir::toNativeSeparators(path).toStdString()
                               + "\" is damaged and was skipped: " + e.what() + ".");
        } catch (const platform::FileError& e) {
            problems.push_back(std::string(e.what()) + "; the history file was skipped.");
        }
    }
    return std::nullopt;
}

} // namespace analysis
