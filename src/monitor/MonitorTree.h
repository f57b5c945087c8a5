#pragma once

#include "fb/Client.h"
#include "fb/DatabaseInfo.h"
#include "fb/Protocol.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>



// The monitor tree as plain data: what the window shows and vigilo-cli prints.
namespace monitor {

// Picture indexes of the tree's picture list.
enum Picture : int {
    PicServerProperties = 0,
    PicAttachedDatabases = 1,
    PicUsers = 2,
    PicDatabase = 3,
    PicUser = 4,
    PicPropertyLine = 5,
    PicTable = 6,
    PicHeaderLine = 7,
    PicDomains = 8,
    PicIndexes = 9,
    PicViews = 10,
    PicProcedures = 11,
    PicTriggers = 12,
    PicGenerators = 13,
    PicExternalFunctions = 14,
    PicExceptions = 15,
    PicBlobFilters = 16,
    PicRoles = 17,
    PicForeignKeys = 18,
    PicAllMetadata = 19,
    PicStatistics = 20,
    PicServerLog = 21,
    PicSweep = 22,
    PictureCount = 23
};

// Captions of the four roots and of the entries the double-click actions look for.
inline const QString ServerPropertiesCaption = QStringLiteral("Server Properties");
inline const QString AttachedDatabasesCaption = QStringLiteral("Attached Databases");
inline const QString AttachedUsersCaption = QStringLiteral("Attached Users");
inline const QString ServerUsersCaption = QStringLiteral("Server Users Security");
inline const QString ViewLogfileCaption = QStringLiteral("View Logfile");

struct Node {
    QString caption;
    int picture = 0;
    QList<Node> children;
    QString toolTip = {};   // shown when the pointer rests on the entry; empty: none
    // Why the entry shows less than it would (a database that could not be read), in the
    // server's words; also part of the tool tip. Empty: nothing is missing.
    QString problem = {};
};

// The children of the first three roots after one refresh ("Server Users Security"
// gets no children from a refresh).
struct Content {
    QList<Node> serverProperties;
    QList<Node> attachedDatabases;
    QList<Node> attachedUsers;
    // What the refresh could not show and why; empty when it showed everything.
    QString notice;
};

// The notice of a login that may read the server's version only.
extern const QString VersionOnlyNotice;

// The fifteen categories under every database that could be read, in their order.
struct Category {
    const char* caption;
    Picture picture;
};
const std::vector<Category>& categories();

// What reading one database gave. The reading stops at the first failure, so a
// database shows what was read before it: nothing when the attachment or the header
// failed, the header lines and categories when only the user names failed.
struct DatabaseReading {
    std::optional<fb::DatabaseHeader> header;
    std::optional<std::vector<std::string>> users;
    // The server's message of the failure that stopped the reading short; none when the
    // header and the users were read.
    std::optional<std::string> error = std::nullopt;
};

// Where a refresh gets its data from. build() calls readDatabase from several threads
// at once, one call per database, after fetchServerProperties has returned.
class Source {
public:
    virtual ~Source() = default;
    virtual fb::ServerProperties fetchServerProperties() = 0;   // errors end the refresh
    virtual DatabaseReading readDatabase(const std::string& path) = 0;   // never throws; thread-safe
};

// The server behind an attached service manager, which the source owns until it is taken
// back; each database is attached with its connection string for the protocol, read and
// closed, also after a failure. readDatabase makes an attachment of its own on the calling
// thread, so any number of threads may read at once; the service is used by
// fetchServerProperties only, on one thread at a time.
class LiveSource : public Source {
public:
    LiveSource(fb::Service service, fb::TProtocol protocol, std::string serverName, fb::Login login);
    fb::ServerProperties fetchServerProperties() override;
    DatabaseReading readDatabase(const std::string& path) override;
    // The service manager's attachment, given back (detached when the server dropped it).
    fb::Service takeService() { return std::move(m_service); }

private:
    fb::Service m_service;
    // The server's version, as fetchServerProperties last read it: what the database headers
    // are asked for. Set before readDatabase is called; read by its threads only.
    fb::ServerVersion m_version;
    fb::TProtocol m_protocol;
    std::string m_serverName;
    fb::Login m_login;
};

// The header lines of a database, numbers written with the locale's conventions: two, and a
// third with the GUID and the replica mode of a database whose server gives them (4.0 and later).
QStringList DatabaseInfoLines(const fb::DatabaseHeader& header, const QLocale& locale);

// The tool tip of a database entry: the transaction counters and the gaps between them,
// numbers written with the locale's conventions.
QString TransactionToolTip(const fb::TransactionCounters& counters, const QLocale& locale);

// A size in KB as the header line writes it: thousands separators, no decimals, at
// most ten significant digits (larger values in scientific notation).
QString formatSizeKB(int64_t kilobytes, const QLocale& locale);

// Service version in upper-case hexadecimal, at least four digits.
QString formatServiceVersion(int64_t version);

// How many databases a refresh reads at once, each on a thread and an attachment of its own.
// A reading waits mostly for the network, so a refresh costs about one database's round trips
// instead of one per database: up to this many databases, one reading's time. Beyond it they
// take turns, so a server of hundreds of databases costs the client this many threads and
// attachments at most (and the server this many logins at once), never one per database.
inline constexpr int DatabaseReaders = 64;

// Runs work(0) ... work(count - 1) on up to `threads` threads at once (the calling thread
// is one of them) and returns when all have ended. The first exception that leaves a call
// stops the calls not yet begun and is thrown here once the others have ended.
void forEachConcurrently(size_t count, int threads, const std::function<void(size_t)>& work);

// Told after each database read: how many of how many are done. Called from the reading
// threads, one call at a time; what it throws ends the build (a cancel).
using BuildProgress = std::function<void(size_t done, size_t total)>;

// What one refresh read: the server's properties and each database, in the server's order.
struct ServerReading {
    fb::ServerProperties properties;
    std::vector<DatabaseReading> databases;   // one per properties.databasePaths
};

// Reads the server's properties and then every attached database, up to `readers` at once.
ServerReading readServer(Source& source, int readers = DatabaseReaders, const BuildProgress& progress = {});

// The tree content of what was read (see build below).
Content build(const ServerReading& reading, const QLocale& locale);

// Builds the tree content from a source: the server's properties, every attached
// database in the server's order with what could be read of it (and, where that is not
// all, why: the entry's problem, also in its tool tip), and the users
// attached to the server, sorted without regard to letter case with each name once
// (the first variant seen stays). The databases are read by up to `readers` threads at
// once; the content is the same for any number of them. Runs on any one thread.
// A login that may read the server's version only gets the version and the notice.
Content build(Source& source, const QLocale& locale, int readers = DatabaseReaders,
              const BuildProgress& progress = {});

// Sorted, case-insensitive list of user names that keeps the first variant of a name.
class UserNameList {
public:
    void add(const QString& name);
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
};

// The tree as indented text, one node per line: the four roots at the left margin,
// each level two blanks further in. An entry with a problem has it after its caption, in
// brackets and on the same line: "/db/sales.fdb (could not be read: database
// /db/sales.fdb shutdown)".
QString toText(const Content& content);

} // namespace monitor
