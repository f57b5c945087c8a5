// vigilo-cli tree: the monitor tree as indented text, exactly as the window shows it, or its
// data as JSON.
#include "monitor/MonitorTree.h"
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "fb/Service.h"

#include <QJsonArray>
#include <QLocale>

#include <iostream>

namespace {

// Reads a monitored server once and prints the result in one of two forms. runTree takes a
// ServerReading through a live source, has monitor::build turn it into Content, and ends the
// service connection before it prints anything. The text form is rendered from Content alone,
// while jsonTree combines both: databases and properties from the reading, attached users and
// notice from the content. The notice also goes to standard error in either form, so standard
// output holds nothing but the tree or the JSON. Values that were not read become null in the JSON
// rather than zero or empty.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Returns QJsonValue rather than QJsonObject so that jsonTree can use it in a conditional
// expression whose other branch is a null value. The casts to qint64 choose one QJsonValue
// constructor, which has none for the wider unsigned types.
QJsonValue jsonHeader(const fb::DatabaseHeader& h)
{
    // Stays null when the header carries no transaction counters, so a reader can tell "not known"
    // from counters that are zero.
    QJsonValue transactions = QJsonValue::Null;
    if (h.transactions)
        transactions = QJsonObject{{"oldestInteresting", static_cast<qint64>(h.transactions->oldestInteresting)},
                                   {"oldestActive", static_cast<qint64>(h.transactions->oldestActive)},
                                   {"oldestSnapshot", static_cast<qint64>(h.transactions->oldestSnapshot)},
                                   {"next", static_cast<qint64>(h.transactions->next)}};
    // The size is given both ways: in the example below, 2456 pages of 8192 bytes make 19648 KB.
    return QJsonObject{{"odsMajor", h.odsMajor},
                       {"odsMinor", h.odsMinor},
                       {"pages", static_cast<qint64>(h.allocatedPages)},
                       {"pageSize", static_cast<qint64>(h.pageSize)},
                       {"sizeKB", static_cast<qint64>(h.sizeKB())},
                       {"pageBuffers", static_cast<qint64>(h.pageBuffers)},
                       {"sqlDialect", h.sqlDialect},
                       {"sweepInterval", static_cast<qint64>(h.sweepInterval)},
                       {"forcedWrites", h.forcedWrites},
                       {"transactions", transactions},
                       // Firebird 4.0 and later; null where the server has neither.
                       {"guid", h.guid ? QJsonValue(q(*h.guid)) : QJsonValue(QJsonValue::Null)},
                       {"replicaMode", h.replicaMode ? QJsonValue(QLatin1String(fb::replicaModeName(*h.replicaMode)))
                                                     : QJsonValue(QJsonValue::Null)}};
}

// Expects r.databases and the property list databasePaths to run in parallel, since entry i of one
// is paired with entry i of the other.
QJsonObject jsonTree(const std::string& server, const monitor::ServerReading& r, const monitor::Content& content)
{
    const fb::ServerProperties& p = r.properties;
    QJsonArray databases;
    // Goes by index because a DatabaseReading is matched with its path by position; the path is
    // taken from the server's properties.
    for (size_t i = 0; i < r.databases.size(); ++i) {
        const monitor::DatabaseReading& d = r.databases[i];
        // Null means the users could not be read; an empty array means they were read and there
        // were none. The two must stay apart.
        QJsonValue users = QJsonValue::Null;
        if (d.users) {
            QJsonArray names;
            for (const std::string& u : *d.users)
                names.append(q(u));
            users = names;
        }
        // Header, users and error are filled independently, so a database whose reading stopped
        // halfway can show a header together with an error.
        databases.append(QJsonObject{{"path", q(p.databasePaths[i])},
                                     {"header", d.header ? jsonHeader(*d.header) : QJsonValue(QJsonValue::Null)},
                                     {"users", users},
                                     {"error", d.error ? QJsonValue(q(*d.error)) : QJsonValue(QJsonValue::Null)}});
    }
    QJsonArray attachedUsers;
    for (const monitor::Node& n : content.attachedUsers)
        attachedUsers.append(n.caption);
    // Replaces a value by null when the server gave its version and nothing more, so that a count
    // of 0 is not reported for something never learned. The argument is built before the check
    // either way. The databases and attachedUsers keys are not passed through it and stay arrays.
    auto unlessVersionOnly = [&](QJsonValue v) { return p.versionOnly ? QJsonValue(QJsonValue::Null) : v; };
    return QJsonObject{
        {"server", server.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(server))},
        // What the server did not answer is null, as is what the login may not read.
        {"version", QJsonObject{{"version", cli::textOrNull(p.serverVersion)},
                                {"implementation", cli::textOrNull(p.implementation)},
                                {"serviceVersion", cli::idOrNull(p.serviceVersion)}}},
        {"configuration",
         unlessVersionOnly(QJsonObject{{"baseLocation", cli::textOrNull(p.baseLocation)},
                                       {"lockFileLocation", cli::textOrNull(p.lockFileLocation)},
                                       {"messageFileLocation", cli::textOrNull(p.messageFileLocation)},
                                       {"securityDatabaseLocation", cli::textOrNull(p.securityDatabaseLocation)}})},
        {"attachments", unlessVersionOnly(static_cast<qint64>(p.attachmentCount))},
        {"databaseCount", unlessVersionOnly(static_cast<qint64>(p.databaseCount))},
        {"databases", databases},
        {"attachedUsers", attachedUsers},
        {"notice", content.notice.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(content.notice)},
    };
}

int runTree(const cli::Invocation& call)
{
    cli::Connection c = call.connection();
    // The source takes over the attached service, and also gets the protocol, server and login
    // themselves.
    monitor::LiveSource source(fb::Service::attach(c.protocol, c.server, c.login), c.protocol, c.server, c.login);
    const monitor::ServerReading reading = monitor::readServer(source);
    // Built for the JSON form too, because jsonTree takes the attached users and the notice from
    // it. QLocale() is the application's default locale.
    const monitor::Content content = monitor::build(reading, QLocale());
    // From here on the command works from the data already in memory, so the connection is not
    // held open while output is written to a slow pipe.
    source.takeService().detach();
    // What the login could not read is said once, beside what it could.
    if (!content.notice.isEmpty())
        std::cerr << "vigilo-cli tree: " << content.notice.toStdString() << "\n";
    if (cli::wantsJson(call))
        return cli::printJson(jsonTree(c.server, reading, content));
    std::cout << monitor::toText(content).toStdString() << std::flush;
    // The flush above makes a failed write show up here: with a full disk, buffered text would
    // otherwise seem to have been written. The stream then tests false and the exit code is 1.
    return std::cout ? 0 : 1;
}

// A namespace-scope object whose constructor receives the command's description during static
// initialization; run is what ties the name "tree" to runTree. The JSON sample is written by hand,
// so a key added or renamed in jsonTree or jsonHeader has to be changed here as well.
const cli::Registration registration({
    .name = "tree",
    .summary = "Print the monitor tree as indented text, as the window shows it",
    .options = {cli::formatOption()},
    .connects = true,
    .notes = "A database that could not be read shows with what was read of it, and the server's message after "
             "its path: \"/srv/db/old.fdb (could not be read: database /srv/db/old.fdb shutdown)\". "
             "With --format json: the server's version and configuration, the number of attachments and databases, "
             "each attached database with its header (null when it could not be read), the users attached to "
             "it (null when they could not be read) and the server's message of what stopped the reading (error, "
             "null when everything was read), and the users attached to the server, each name once. A database of "
             "a Firebird 4.0 or later "
             "server has a third header line with its GUID and replica mode (none, read-only, read-write), which "
             "the JSON gives as guid and replicaMode, null for an older server.",
    .jsonExample = R"json({
  "server": "db1",
  "version": {"version": "LI-V3.0.11.33637 Firebird 3.0", "implementation": "Firebird/Linux/AMD/Intel/x64",
              "serviceVersion": 2},
  "configuration": {"baseLocation": "/usr/lib/x86_64-linux-gnu/firebird/3.0/",
                    "lockFileLocation": "/tmp/firebird/",
                    "messageFileLocation": "/usr/lib/x86_64-linux-gnu/firebird/3.0/",
                    "securityDatabaseLocation": "/var/lib/firebird/3.0/system/security3.fdb"},
  "attachments": 4,
  "databaseCount": 2,
  "databases": [
    {"path": "/srv/db/sales.fdb",
     "header": {"odsMajor": 12, "odsMinor": 0, "pages": 2456, "pageSize": 8192, "sizeKB": 19648,
                "pageBuffers": 2048, "sqlDialect": 3, "sweepInterval": 20000, "forcedWrites": true,
                "transactions": {"oldestInteresting": 1527, "oldestActive": 1528, "oldestSnapshot": 1528,
                                 "next": 25013},
                "guid": null, "replicaMode": null},
     "users": ["REPORTS", "SYSDBA"], "error": null},
    {"path": "/srv/db/old.fdb", "header": null, "users": null, "error": "database /srv/db/old.fdb shutdown"}
  ],
  "attachedUsers": ["REPORTS", "SYSDBA"],
  "notice": null
})json",
    .run = &runTree,
});

} // namespace
