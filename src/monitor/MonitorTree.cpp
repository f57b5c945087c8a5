/*
 * Reads a server and its databases through a Source, arranges the result as a tree of captioned
 * nodes and prints that tree as indented text. The properties come first: their path list decides
 * which databases are read, and LiveSource keeps the version from them for the header reads. The
 * databases are then read on several threads, each result going to the slot of its path, so the
 * server's order survives whatever finishes first. Building and printing work on the finished
 * reading alone and contact no server. A failed properties read reaches the caller, while a
 * database that fails with fb::Error carries its message in its own reading.
 */
#include "monitor/MonitorTree.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "platform/Work.h"

#include <QCollator>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace monitor {

// The order here is the order of the nodes under a database in build(), which decodes the captions
// as UTF-8.
const std::vector<Category>& categories()
{
    static const std::vector<Category> list = {
        {"Domains", PicDomains},
        {"Tables", PicTable},
        {"Indexes", PicIndexes},
        {"Views", PicViews},
        {"Stored Procedures", PicProcedures},
        {"Trigger", PicTriggers},
        {"Generators", PicGenerators},
        {"External Functions", PicExternalFunctions},
        {"Exceptions", PicExceptions},
        {"Blob Filters", PicBlobFilters},
        {"Roles", PicRoles},
        {"Foreign Keys", PicForeignKeys},
        {"View all Metadata", PicAllMetadata},
        {"DB Statistik", PicStatistics},
        {"DB Sweep (aufr\u00e4umen)", PicSweep},
    };
    return list;
}

const QString VersionOnlyNotice = QStringLiteral(
    "This login may read only the server's version: the attached databases, their users and the "
    "configuration need SYSDBA or the RDB$ADMIN role.");

LiveSource::LiveSource(fb::Service service, fb::TProtocol protocol, std::string serverName, fb::Login login)
    : m_service(std::move(service)), m_protocol(protocol), m_serverName(std::move(serverName)), m_login(std::move(login))
{
}

// Must finish before readDatabase() is called: it writes m_version, which the database reads then
// use from several threads without a lock.
fb::ServerProperties LiveSource::fetchServerProperties()
{
    fb::ServerProperties properties = fb::fetchServerProperties(m_service);
    m_version = properties.version();
    return properties;
}

// Each call opens an attachment of its own and only reads the members, so calls for different
// paths can run at the same time. An fb::Error ends up in the reading instead of leaving the
// function.
DatabaseReading LiveSource::readDatabase(const std::string& path)
{
    DatabaseReading reading;
    try {
        // Information items need no transaction: a tick leaves the transaction counters of
        // the databases it watches as they were.
        fb::Attachment att = fb::Attachment::open(fb::DatabaseConnectionString(m_protocol, m_serverName, path), m_login);
        // The header is stored before the user names are asked for, so a failure in the second
        // step still leaves the first result. build() words the problem by whether the header is
        // there.
        reading.header = fb::readDatabaseHeader(att, m_version);
        reading.users = fb::readUserNames(att);
        att.close();
    } catch (const fb::Error& e) {
        // A database that cannot be read shows with what was read before the failure, and
        // why; the attachment is released on the way out. A detach that fails after
        // everything was read leaves nothing out.
        if (!reading.users)
            reading.error = e.what();
    }
    return reading;
}

// Below ten billion the number is written out in the locale's form; from there on it is shortened.
// 12345678900 has exponent 10 and mantissa 1.23456789, which prints as 1.234567890 and, with its
// last zero dropped, gives "1.23456789E10".
QString formatSizeKB(int64_t kb, const QLocale& locale)
{
    if (std::llabs(kb) < 10'000'000'000LL)
        return locale.toString(static_cast<qlonglong>(kb));
    // Ten significant digits, trailing zeros of the mantissa dropped, "E" and the exponent.
    double value = static_cast<double>(kb);
    // The logarithm is defined here because zero has already returned above; fabs lets a negative
    // number through as well.
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    QString digits = locale.toString(mantissa, 'f', 9);
    // Zeros are dropped only behind a decimal point, since those of a whole number count.
    // 20000000000 goes from "2.000000000" to "2." and then, without the bare point, to "2E10".
    if (digits.contains(locale.decimalPoint())) {
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        if (digits.endsWith(locale.decimalPoint()))
            digits.chop(locale.decimalPoint().size());
    }
    return digits + QLatin1Char('E') + QString::number(exponent);
}

// Hexadecimal with at least four digits, filled with zeros on the left: 2 gives "0002" and 255
// gives "00FF".
QString formatServiceVersion(int64_t version)
{
    return QStringLiteral("%1").arg(static_cast<qulonglong>(version), 4, 16, QLatin1Char('0')).toUpper();
}

QStringList DatabaseInfoLines(const fb::DatabaseHeader& h, const QLocale& locale)
{
    QStringList lines{
        QStringLiteral("ODS Version = %1.%2, Size = %3 KB, Page Buffers = %4")
            .arg(h.odsMajor)
            .arg(h.odsMinor)
            .arg(formatSizeKB(h.sizeKB(), locale))
            .arg(h.pageBuffers),
        QStringLiteral("Database Dialect = %1, Sweep Interval = %2, Forced Writes = %3")
            .arg(h.sqlDialect)
            .arg(h.sweepInterval)
            .arg(h.forcedWrites ? QStringLiteral("Enabled") : QStringLiteral("Disabled")),
    };
    // The third line exists only when the header has a GUID or a replica mode; with just one of
    // them it holds that part without a comma.
    if (h.guid || h.replicaMode) {
        QStringList parts;
        if (h.guid)
            parts << QStringLiteral("GUID = ") + QString::fromStdString(*h.guid);
        if (h.replicaMode) {
            const QString mode = QString::fromLatin1(fb::replicaModeName(*h.replicaMode));
            parts << QStringLiteral("Replica Mode = ") + mode.left(1).toUpper() + mode.mid(1);
        }
        lines << parts.join(QStringLiteral(", "));
    }
    return lines;
}

QString TransactionToolTip(const fb::TransactionCounters& c, const QLocale& locale)
{
    auto n = [&](int64_t v) { return locale.toString(static_cast<qlonglong>(v)); };
    // One arg() call with seven strings replaces the markers in a single pass, so inserted text is
    // not searched for markers again.
    return QStringLiteral("OIT = %1, OAT = %2, OST = %3, Next = %4\nNext - OAT = %5, OAT - OIT = %6, OST - OIT = %7")
        .arg(n(c.oldestInteresting), n(c.oldestActive), n(c.oldestSnapshot), n(c.next), n(c.nextMinusOldestActive()),
             n(c.oldestActiveMinusInteresting()), n(c.oldestSnapshotMinusInteresting()));
}

// Keeps the names sorted and free of duplicates, ignoring case. The spelling that came first
// stays: after "SYSDBA", a "sysdba" is dropped.
void UserNameList::add(const QString& name)
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    auto less = [](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
    auto it = std::lower_bound(m_names.begin(), m_names.end(), name, less);
    // lower_bound stops at the first name that does not sort before the new one, so an equal name
    // can only be at this position; otherwise it is the place to insert.
    if (it != m_names.end() && collator.compare(*it, name) == 0)
        return;
    m_names.insert(it, name);
}

namespace {

Node leaf(const QString& caption, int picture)
{
    return Node{caption, picture, {}};
}

QString fromUtf8(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// Threads take the next index from a shared counter whenever they are free, so one slow item does
// not hold up the rest. The work must therefore not depend on the order of the calls. Returns
// after the helpers have ended, and throws the first failure on the calling thread.
void forEachConcurrently(size_t count, int threads, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::mutex failure;
    std::exception_ptr error;   // the first failure; the others are dropped
    auto runAll = [&] {
        try {
            // The increment is atomic, so no two threads get the same index.
            for (size_t i = next++; i < count; i = next++)
                work(i);
        } catch (...) {
            std::lock_guard lock(failure);
            if (!error)
                error = std::current_exception();
            // Moves the counter to the end so that no further index is handed out; items already
            // running still finish.
            next = count;
        }
    };
    // This thread works too: one thread means no helper. The helpers use what this frame
    // holds, so they are waited for on every way out; nobody cancels them.
    const size_t wanted = std::min(count, static_cast<size_t>(std::max(threads, 1)));
    std::vector<std::unique_ptr<platform::Work>> helpers;
    // Declared after the vector and therefore destroyed before it. It covers exits that skip the
    // wait below, such as an exception other than system_error while the helpers are being
    // started.
    struct WaitForHelpers {
        std::vector<std::unique_ptr<platform::Work>>& helpers;
        ~WaitForHelpers()
        {
            for (auto& h : helpers)
                h->waitFinished();
        }
    } waitForHelpers{helpers};
    try {
        for (size_t t = 1; t < wanted; ++t)
            helpers.push_back(std::make_unique<platform::Work>([&runAll](platform::WorkControl&) { runAll(); }));
    } catch (const std::system_error&) {
        // No more threads to be had: those that started, and this one, do the rest.
    }
    runAll();
    // The wait comes before the look at the error, which needs no lock once no helper can write
    // it.
    for (auto& h : helpers)
        h->waitFinished();
    if (error)
        std::rethrow_exception(error);
}

// A failure to fetch the properties leaves here as an exception, before any database is read.
ServerReading readServer(Source& source, int readers, const BuildProgress& progress)
{
    ServerReading reading;
    reading.properties = source.fetchServerProperties();
    const fb::ServerProperties& p = reading.properties;
    std::vector<DatabaseReading>& readings = reading.databases;
    // Sized before the threads start: each writes only its own element, and the vector must not
    // move its elements meanwhile.
    readings.resize(p.databasePaths.size());
    std::mutex progressMutex;
    size_t done = 0;
    forEachConcurrently(readings.size(), readers, [&](size_t i) {
        readings[i] = source.readDatabase(p.databasePaths[i]);
        if (progress) {
            // The lock makes the reports come one at a time with a rising count, though from
            // whichever thread has just finished a database. A slow callback holds up the other
            // readers.
            std::lock_guard lock(progressMutex);
            progress(++done, readings.size());
        }
    });
    return reading;
}

Content build(Source& source, const QLocale& locale, int readers, const BuildProgress& progress)
{
    return build(readServer(source, readers, progress), locale);
}

// Expects a reading for each path in the properties, at the same index.
Content build(const ServerReading& reading, const QLocale& locale)
{
    Content content;
    const fb::ServerProperties& p = reading.properties;
    const std::vector<DatabaseReading>& readings = reading.databases;

    Node version{QStringLiteral("Version"), PicPropertyLine, {}};
    version.children << leaf(QStringLiteral("Version = ") + fromUtf8(p.serverVersion), PicPropertyLine)
                     << leaf(QStringLiteral("Implementation = ") + fromUtf8(p.implementation), PicPropertyLine)
                     << leaf(QStringLiteral("Service Version = ") + formatServiceVersion(p.serviceVersion), PicPropertyLine);
    Node config{QStringLiteral("Configuration"), PicPropertyLine, {}};
    config.children << leaf(QStringLiteral("Base Location = ") + fromUtf8(p.baseLocation), PicPropertyLine)
                    << leaf(QStringLiteral("Lock File Location = ") + fromUtf8(p.lockFileLocation), PicPropertyLine)
                    << leaf(QStringLiteral("Message File Location = ") + fromUtf8(p.messageFileLocation), PicPropertyLine)
                    << leaf(QStringLiteral("Security Database Location = ") + fromUtf8(p.securityDatabaseLocation),
                            PicPropertyLine);
    // With nothing but the version known, the configuration node and the attachment counts would
    // show values the login never received, so the tree ends here with the notice.
    if (p.versionOnly) {
        content.serverProperties << version;
        content.notice = VersionOnlyNotice;
        return content;
    }
    content.serverProperties << version << config << leaf(ViewLogfileCaption, PicServerLog);

    content.attachedDatabases << leaf(QStringLiteral("Attachments = %1, Databases = %2")
                                          .arg(p.attachmentCount)
                                          .arg(p.databaseCount),
                                      PicPropertyLine);
    // Collects the users of all databases for the separate list, where someone attached to two
    // databases appears once; under each database the names stay as they were read.
    UserNameList users;
    for (size_t i = 0; i < p.databasePaths.size(); ++i) {
        Node db = leaf(fromUtf8(p.databasePaths[i]), PicDatabase);
        const DatabaseReading& r = readings[i];
        // Without a header the database gets no child nodes, only its caption and the problem.
        if (r.header) {
            if (r.header->transactions)
                db.toolTip = TransactionToolTip(*r.header->transactions, locale);
            for (const QString& line : DatabaseInfoLines(*r.header, locale))
                db.children << leaf(line, PicHeaderLine);
            for (const Category& c : categories())
                db.children << leaf(QString::fromUtf8(c.caption), c.picture);
            if (r.users) {
                for (const std::string& u : *r.users)
                    users.add(fromUtf8(u));
                for (const std::string& u : *r.users)
                    db.children << leaf(fromUtf8(u), PicUser);
            }
        }
        if (r.error) {
            db.problem = (r.header ? QStringLiteral("its users could not be read: ")
                                   : QStringLiteral("could not be read: ")) +
                         fromUtf8(*r.error);
            // The problem keeps its small first letter because toText() puts it in brackets behind
            // the caption; the tooltip shows it as a sentence, below the transaction counters if
            // there are any.
            const QString said = db.problem.left(1).toUpper() + db.problem.mid(1);
            db.toolTip = db.toolTip.isEmpty() ? said : db.toolTip + QLatin1Char('\n') + said;
        }
        content.attachedDatabases << db;
    }
    for (const QString& u : users.names())
        content.attachedUsers << leaf(u, PicUser);
    return content;
}

namespace {
// The server's message on one line: its further lines ("-Error while trying to open file")
// joined to the first with a semicolon.
QString oneLine(QString text)
{
    // The order matters: line ends are unified first so that "\n-" is found, and that goes before
    // the plain line end, or the dash would stay. "A\r\n-B\nC" becomes "A; B; C".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n-"), QStringLiteral("; "));
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return text;
}

// Writes the node and then its children one level deeper, two spaces for each level; a node at
// depth 2 starts after four spaces.
void appendText(QString& out, const Node& node, int depth)
{
    out += QString(depth * 2, QLatin1Char(' ')) + node.caption;
    if (!node.problem.isEmpty())
        out += QStringLiteral(" (") + oneLine(node.problem) + QLatin1Char(')');
    out += QLatin1Char('\n');
    for (const Node& child : node.children)
        appendText(out, child, depth + 1);
}
} // namespace

QString toText(const Content& content)
{
    QString out;
    // The table points into the content without copying the lists. A null pointer stands for a
    // root that prints its caption alone.
    const std::pair<QString, const QList<Node>*> roots[] = {
        {ServerPropertiesCaption, &content.serverProperties},
        {AttachedDatabasesCaption, &content.attachedDatabases},
        {AttachedUsersCaption, &content.attachedUsers},
        {ServerUsersCaption, nullptr},
    };
    for (const auto& [caption, children] : roots) {
        out += caption + QLatin1Char('\n');
        if (children)
            for (const Node& n : *children)
                appendText(out, n, 1);
    }
    return out;
}

} // namespace monitor
