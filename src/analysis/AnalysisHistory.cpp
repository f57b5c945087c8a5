/*
 * Keeps analyses as JSON files, one folder per server and database, and finds them again newest
 * first. Saving and searching build the folder with the same serverKey and safeFolderName, so a
 * change in what safeFolderName returns would hide files already kept. Names of folders and files
 * only narrow the search: previous() opens the candidates in order and compares the server,
 * database and time stored inside. The class holds nothing but the root path, so each call looks
 * at the disk afresh.
 */
#include "analysis/AnalysisHistory.h"

#include "analysis/AnalysisJson.h"
#include "platform/AtomicFile.h"
#include "platform/CommonData.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cstdint>

namespace analysis {

namespace {

// An analysis of thousands of tables takes a few megabytes; larger files are not ours.
constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;
// Covers the readable part, the dash and the eight hash digits together, which leaves 80 - 8 - 1 =
// 71 characters for the readable part.
constexpr qsizetype MaxNameLength = 80;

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
        // 21 is the shortest name: 16 characters of time and 5 of ".json". The length is tested
        // before name[15] is read, which needs at least 16 characters.
        if (!name.endsWith(QLatin1String(".json")) || name.size() < 21 || name[15] != QLatin1Char('Z'))
            return std::nullopt;
        FileName f{name.left(16)};
        // "20261216T171058Z-2.json" has 23 characters, so 23 - 21 = 2 are taken here: "-2". Text
        // that does not start with a dash leaves ok false, and the name is refused.
        const QString rest = name.mid(16, name.size() - 21);
        if (!rest.isEmpty()) {
            bool ok = false;
            f.number = rest.startsWith(QLatin1Char('-')) ? rest.mid(1).toInt(&ok) : 0;
            if (!ok)
                return std::nullopt;
        }
        return f;
    }
};

// The server a history file names; "\n" (no server's key) for a file that cannot be read.
std::string serverNamedIn(const QString& path)
{
    try {
        // Text that is no JSON gives an empty document, so it ends at the "\n" below just as a
        // null server does. serverKey leaves "\n" unchanged.
        const QJsonDocument doc = QJsonDocument::fromJson(platform::readWholeFile(path, MaxFileBytes));
        const QJsonValue server = doc.object().value(QStringLiteral("server"));
        if (server.isString())
            return server.toString().toStdString();
    } catch (const platform::FileError&) {
    }
    return "\n";
}

} // namespace

QString safeFolderName(std::string_view text, const char* empty)
{
    QString name;
    for (const QChar c : QString::fromUtf8(text.data(), qsizetype(text.size()))) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        const QChar put = plain ? c : QLatin1Char('_');
        // A run of replaced characters leaves one underscore: "C:\data\my db.fdb" becomes
        // "C_data_my_db.fdb".
        if (put == QLatin1Char('_') && name.endsWith(QLatin1Char('_')))
            continue;
        name += put;
    }
    // Taken from the original text, not the cleaned name, so "a b" and "a_b" still get different
    // folders.
    const QString hash = hashOf(text);
    // The end of a path tells most (the database file's name): a long name keeps its end.
    if (name.size() > MaxNameLength - hash.size() - 1)
        name = name.right(MaxNameLength - hash.size() - 1);
    // No leading dots, dashes or separators: neither "." nor ".." nor a hidden folder nor an option.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front() == QLatin1Char('_') || name.front() == QLatin1Char('-')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    // Reached not only for an empty text but also for one such as "/", whose characters were all
    // replaced and trimmed away.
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
    // "statistics" is appended without a separator, so the folder must already end in one, as the
    // fallback above does.
    return QDir::fromNativeSeparators(data) + QStringLiteral("statistics");
}

std::string AnalysisHistory::serverKey(const std::string& server)
{
    std::string host = server, port;
    // A bracketed IPv6 address keeps its brackets, and only a slash right after the closing one
    // starts a port: "[::1]/3051" splits into "[::1]" and "3051" and ends as "localhost/3051".
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == '/') {
            port = host.substr(close + 2);
            host.resize(close + 1);
        }
    } else if (const size_t slash = host.find('/'); slash != std::string::npos) {
        port = host.substr(slash + 1);
        host.resize(slash);
    }
    // Changes ASCII letters only, so the key does not depend on the locale and the bytes of UTF-8
    // names stay whole.
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    host = lower(host);
    port = lower(port);
    if (host == "127.0.0.1" || host == "[::1]" || host == "::1")
        host = "localhost";
    // Follows the lowering, so that "DB1/GDS_DB" also loses its port and becomes "db1".
    if (port == "3050" || port == "gds_db")
        port.clear();
    return port.empty() ? host : host + "/" + port;
}

QString AnalysisHistory::folder(const std::string& server, const std::string& database) const
{
    return m_root + QLatin1Char('/') + safeFolderName(serverKey(server), "local") + QLatin1Char('/')
        + safeFolderName(database, "database");
}

QString AnalysisHistory::save(const Analysis& analysis) const
{
    const QString dir = folder(analysis.server, analysis.database);
    if (!QDir().mkpath(dir))
        throw platform::FileError(("Cannot create the folder \"" + QDir::toNativeSeparators(dir) + "\"").toStdString());
    // UTC in a fixed width makes comparing names as text the same as comparing times.
    const QString time = QDateTime::fromSecsSinceEpoch(analysis.takenAt, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString path = dir + QLatin1Char('/') + time + QStringLiteral(".json");
    // Counting starts at 2 because FileName gives a name without a suffix the number 1.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir + QLatin1Char('/') + time + QStringLiteral("-%1.json").arg(n);
    platform::writeFileAtomically(path, QJsonDocument(toJson(analysis)).toJson(QJsonDocument::Indented));
    return path;
}

QStringList AnalysisHistory::files(const std::string& server, const std::string& database) const
{
    std::vector<std::pair<FileName, QString>> found;
    const QString own = folder(server, database);
    // These files are picked by name alone and not opened, so a damaged one is listed too;
    // previous() sorts it out.
    for (const QString& name : QDir(own).entryList({QStringLiteral("*.json")}, QDir::Files))
        if (const std::optional<FileName> f = FileName::parse(name))
            found.emplace_back(*f, own + QLatin1Char('/') + name);
    // Analyses kept before under another name of the server (the folders were named after
    // the server as it was written, say "localhost/3050") lie in the database's folder below
    // another server folder: there the files that name this server count.
    const std::string key = serverKey(server);
    const QString databaseFolder = safeFolderName(database, "database");
    for (const QString& serverFolder : QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = m_root + QLatin1Char('/') + serverFolder + QLatin1Char('/') + databaseFolder;
        // The server's own folder was listed above; taking it again would give each of its files
        // twice.
        if (dir == own || !QFileInfo(dir).isDir())
            continue;
        for (const QString& name : QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const std::optional<FileName> f = FileName::parse(name);
            // The name is parsed first, so files with foreign names are not read from disk.
            if (f && serverKey(serverNamedIn(dir + QLatin1Char('/') + name)) == key)
                found.emplace_back(*f, dir + QLatin1Char('/') + name);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // The numbers are compared as integers; as text, "-10" would count as older than "-9".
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
    // The list runs from newest to oldest, so the first file that passes the checks is the answer
    // and older ones are not read.
    for (const QString& path : files(server, database)) {
        try {
            Analysis a = load(path);
            // Files of other servers with the same database, and those that share a folder by a
            // checksum collision, are not this database's.
            if (serverKey(a.server) != serverKey(server) || a.database != database || a.takenAt > notAfter)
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
