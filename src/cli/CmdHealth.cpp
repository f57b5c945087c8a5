// vigilo-cli health: the transaction counters of databases, their gaps against thresholds,
// and the attachment that holds the oldest transaction; the exit code tells the verdict.
#include "cli/Command.h"
#include "cli/HealthCommon.h"
#include "cli/JsonOutput.h"

#include "fb/Service.h"
#include "fb/ServerProperties.h"
#include "health/TransactionHealth.h"

#include <QJsonArray>

#include <exception>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using health::Check;
using health::DatabaseHealth;
using health::Level;

constexpr int ExitWarning = 3;
constexpr int ExitCritical = 4;

QString q(const std::string& text) { return QString::fromStdString(text); }

health::Thresholds thresholdsOf(const cli::Invocation& call)
{
    health::Thresholds t;
    auto number = [&](const char* option, int64_t& field) {
        if (call.isSet(option))
            field = cli::wholeNumber(call.value(option), std::string("--") + option, 0);
    };
    number("gap-warning", t.gapWarning);
    number("gap-critical", t.gapCritical);
    number("age-warning", t.ageWarningSeconds);
    number("age-critical", t.ageCriticalSeconds);
    t.sweepGapWarning = call.value("sweep-check") == QLatin1String("on");
    return t;
}

int exitCode(const std::vector<DatabaseHealth>& results)
{
    switch (health::worstLevel(results)) {
    case Level::Critical: return ExitCritical;
    case Level::Warning: return ExitWarning;
    case Level::Healthy: break;
    }
    for (const DatabaseHealth& d : results)
        if (d.error)
            return 1;
    return 0;
}

const char* checkLabel(Check check)
{
    switch (check) {
    case Check::NextMinusOldestActive: return "Next - OAT";
    case Check::OldestSnapshotMinusInteresting: return "OST - OIT";
    case Check::OldestActiveMinusInteresting: return "OAT - OIT";
    case Check::OldestTransactionAge: return "Oldest transaction";
    }
    return "";
}

// ---- text ----------------------------------------------------------------------------

std::string limitsText(const health::CheckResult& c, int64_t sweepInterval)
{
    const bool seconds = c.check == Check::OldestTransactionAge;
    auto value = [&](int64_t v) { return seconds ? cli::textDuration(v) : std::to_string(v); };
    std::string text;
    if (c.warningAbove)
        text += "warning above " + value(*c.warningAbove)
                + (c.check == Check::OldestSnapshotMinusInteresting && *c.warningAbove == sweepInterval
                       ? " (the sweep interval)"
                       : "");
    if (c.criticalAbove)
        text += (text.empty() ? "" : ", ") + std::string("critical above ") + value(*c.criticalAbove);
    return text;
}

void writeHolder(std::ostream& out, const DatabaseHealth& d)
{
    const fb::MonitoringSnapshot& s = *d.snapshot;
    if (!d.holder) {
        out << "  Holder: none (no attachment but the server's own and this program's holds a transaction open)\n";
        return;
    }
    const health::Holder& h = *d.holder;
    const fb::MonAttachment& a = h.attachment;
    out << "  Holder: attachment " << a.id << " of " << a.user << (a.role.empty() ? "" : " (role " + a.role + ")")
        << ", attached " << cli::textTime(s, a.attachedAt) << "\n";
    out << "    Remote: " << cli::textRemote(a) << "\n";
    out << "    Process: " << cli::textProcess(a) << "\n";
    if (!a.authMethod.empty())
        out << "    Authentication: " << a.authMethod << "\n";
    out << "    " << cli::textTransaction(s, h.transaction) << "\n";
    if (!h.holdsOldestActive)
        out << "    (the OAT of the snapshot is " << s.counters.oldestActive
            << ": a transaction the snapshot does not show, e.g. one in limbo)\n";
    for (const fb::MonStatement& st : h.statements)
        out << "    " << cli::textStatement(s, st, "    ") << "\n";
}

void writeText(std::ostream& out, const DatabaseHealth& d)
{
    if (d.error) {
        out << d.database << ": error\n  " << *d.error << "\n";
        return;
    }
    const fb::TransactionCounters& c = d.counters;
    out << d.database << ": " << health::levelName(d.level) << "\n";
    out << "  OIT " << c.oldestInteresting << ", OAT " << c.oldestActive << ", OST " << c.oldestSnapshot << ", Next "
        << c.next << ", sweep interval " << d.sweepInterval << "\n";
    for (const health::CheckResult& r : d.checks) {
        std::string label = checkLabel(r.check);
        std::string value = r.check == Check::OldestTransactionAge ? cli::textDuration(r.value) : std::to_string(r.value);
        label.resize(std::max<size_t>(label.size(), 18), ' ');
        value.insert(0, value.size() < 12 ? 12 - value.size() : 0, ' ');
        out << "  " << label << value;
        if (r.warningAbove || r.criticalAbove)
            out << "  " << limitsText(r, d.sweepInterval) << ": " << health::levelName(r.level);
        out << "\n";
        if (const std::string note = health::gapNote(r, c); !note.empty())
            out << "    " << note << "\n";
    }
    if (d.openTransactions)
        out << "  Open transactions: " << *d.openTransactions << "\n";
    if (d.snapshot)
        writeHolder(out, d);
    else
        out << "  No monitoring snapshot taken: the gaps are within their limits (--snapshot takes one)\n";
}

// ---- JSON ----------------------------------------------------------------------------

QJsonObject jsonHolder(const DatabaseHealth& d)
{
    const fb::MonitoringSnapshot& s = *d.snapshot;
    const health::Holder& h = *d.holder;
    // The health snapshot is taken without statistics.
    QJsonObject o = cli::jsonAttachment(s, h.attachment, false);
    o.insert("transaction", cli::jsonTransaction(s, h.transaction, false));
    o.insert("holdsOldestActive", h.holdsOldestActive);
    QJsonArray statements;
    for (const fb::MonStatement& st : h.statements)
        statements.append(cli::jsonStatement(s, st, false));
    o.insert("statements", statements);
    return o;
}

QJsonObject jsonDatabase(const DatabaseHealth& d)
{
    QJsonObject o{{"database", q(d.database)}};
    if (d.error) {
        o.insert("verdict", "error");
        o.insert("error", q(*d.error));
        return o;
    }
    o.insert("verdict", health::levelName(d.level));
    o.insert("error", QJsonValue::Null);
    const fb::TransactionCounters& c = d.counters;
    o.insert("counters", QJsonObject{{"oldestInteresting", static_cast<qint64>(c.oldestInteresting)},
                                     {"oldestActive", static_cast<qint64>(c.oldestActive)},
                                     {"oldestSnapshot", static_cast<qint64>(c.oldestSnapshot)},
                                     {"next", static_cast<qint64>(c.next)},
                                     {"sweepInterval", static_cast<qint64>(d.sweepInterval)}});
    QJsonArray checks;
    for (const health::CheckResult& r : d.checks) {
        auto limit = [](const std::optional<int64_t>& v) {
            return v ? QJsonValue(static_cast<qint64>(*v)) : QJsonValue(QJsonValue::Null);
        };
        checks.append(QJsonObject{{"check", health::checkName(r.check)},
                                  {"value", static_cast<qint64>(r.value)},
                                  {"warningAbove", limit(r.warningAbove)},
                                  {"criticalAbove", limit(r.criticalAbove)},
                                  {"level", health::levelName(r.level)}});
    }
    o.insert("checks", checks);
    o.insert("openTransactions", d.openTransactions ? QJsonValue(static_cast<qint64>(*d.openTransactions))
                                                    : QJsonValue(QJsonValue::Null));
    o.insert("snapshotTaken", d.snapshot.has_value());
    o.insert("snapshotTime", d.snapshot ? cli::jsonTime(*d.snapshot, d.snapshot->serverNow) : QJsonValue::Null);
    o.insert("holder", d.holder ? QJsonValue(jsonHolder(d)) : QJsonValue::Null);
    return o;
}

int runHealth(const cli::Invocation& call)
{
    const health::Thresholds thresholds = thresholdsOf(call);
    const health::Snapshot when = call.isSet("snapshot") ? health::Snapshot::Always : health::Snapshot::WhenNeeded;
    const cli::Connection c = call.connection();
    std::vector<std::string> paths;
    for (const QString& a : call.arguments())
        paths.push_back(a.toStdString());
    // The service's detach is a round trip of its own: it runs while the databases are read,
    // and a failure of it still ends the command before anything is printed.
    std::jthread detaching;   // joins on every way out
    std::exception_ptr detachFailure;
    if (paths.empty()) {
        fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
        paths = fb::fetchServerProperties(service).databasePaths;
        detaching = std::jthread([&detachFailure, service = std::move(service)]() mutable {
            try {
                service.detach();
            } catch (...) {
                detachFailure = std::current_exception();
            }
        });
    }
    const std::vector<DatabaseHealth> results =
        health::checkDatabases({c.protocol, c.server, c.login}, paths, thresholds, when);
    if (detaching.joinable())
        detaching.join();
    if (detachFailure)
        std::rethrow_exception(detachFailure);
    const int code = exitCode(results);
    // The report carries the errors too; standard error gets them as every command gives them.
    for (const DatabaseHealth& d : results)
        if (d.error)
            std::cerr << "vigilo-cli health: " << d.database << ": " << *d.error << "\n";

    if (cli::wantsJson(call)) {
        QJsonArray databases;
        for (const DatabaseHealth& d : results)
            databases.append(jsonDatabase(d));
        const QJsonObject document{
            {"verdict", code == 1 ? "error" : health::levelName(health::worstLevel(results))},
            {"exitCode", code},
            {"thresholds", QJsonObject{{"gapWarning", static_cast<qint64>(thresholds.gapWarning)},
                                       {"gapCritical", static_cast<qint64>(thresholds.gapCritical)},
                                       {"sweepCheck", thresholds.sweepGapWarning},
                                       {"ageWarningSeconds", static_cast<qint64>(thresholds.ageWarningSeconds)},
                                       {"ageCriticalSeconds", static_cast<qint64>(thresholds.ageCriticalSeconds)}}},
            {"databases", databases},
        };
        return cli::printJson(document) != 0 ? 1 : code;
    }
    std::ostringstream out;
    if (results.empty())
        out << "No database is attached to the server.\n";
    for (size_t i = 0; i < results.size(); ++i)
        writeText(out << (i ? "\n" : ""), results[i]);
    std::cout << out.str() << std::flush;
    return std::cout ? code : 1;
}

const cli::Registration registration({
    .name = "health",
    .summary = "Check the transaction health of databases and name the attachment that holds the oldest "
               "transaction",
    .arguments = {{"DATABASE", "A database's path or alias on the server; without one, every database attached "
                               "to the server",
                   true, true}},
    .options =
        {
            {.name = "gap-warning",
             .valueName = "N",
             .description = "Warn when Next - OAT is above N (0: never)",
             .defaultValue = "20000"},
            {.name = "gap-critical",
             .valueName = "N",
             .description = "Critical when Next - OAT is above N (0: never)",
             .defaultValue = "200000"},
            {.name = "sweep-check",
             .valueName = "SWITCH",
             .description = "Warn when OST - OIT is above the database's sweep interval (not when it is 0)",
             .choices = {"on", "off"},
             .defaultValue = "on"},
            {.name = "age-warning",
             .valueName = "SECONDS",
             .description = "Warn when the oldest open transaction is older (0: never)",
             .defaultValue = "3600"},
            {.name = "age-critical",
             .valueName = "SECONDS",
             .description = "Critical when the oldest open transaction is older (0: never)",
             .defaultValue = "28800"},
            {.name = "snapshot",
             .description = "Take a monitoring snapshot also when the gaps are within their limits: names the "
                            "holder and checks its age"},
            cli::formatOption(),
        },
    .connects = true,
    .notes =
        "The counters OIT, OAT, OST and Next come from the database header, without a transaction. Only when a "
        "gap passes its limit, or with --snapshot, one monitoring snapshot (a read-only transaction, committed "
        "at once) names the attachment that holds the oldest transaction: user, role, address, process and PID, "
        "its transaction and its running statements. The server's own attachments and vigilo-cli's own are never "
        "named. The age limits are checked when a snapshot is taken. Databases are read at the same time.\n\n"
        "Exit status: 0 when every database is healthy; 3 when a warning limit is passed; 4 when a critical "
        "limit is passed; 1 on a server error (a database that could not be read, when none passed a limit); "
        "2 on wrong usage.",
    .jsonExample = R"json({
  "verdict": "warning",
  "exitCode": 3,
  "thresholds": {"gapWarning": 20000, "gapCritical": 200000, "sweepCheck": true, "ageWarningSeconds": 3600,
                 "ageCriticalSeconds": 28800},
  "databases": [
    {"database": "/srv/db/sales.fdb", "verdict": "warning", "error": null,
     "counters": {"oldestInteresting": 1527, "oldestActive": 1528, "oldestSnapshot": 1528, "next": 25013,
                  "sweepInterval": 20000},
     "checks": [
       {"check": "nextMinusOldestActive", "value": 23485, "warningAbove": 20000, "criticalAbove": 200000,
        "level": "warning"}
     ],
     "openTransactions": 2,
     "snapshotTaken": true,
     "snapshotTime": "2026-12-16T17:42:10Z",
     "holder": {"attachmentId": 11, "user": "REPORTS", "role": "NONE", "remoteProtocol": "TCPv4",
                "remoteAddress": "10.1.2.3/48568", "remoteHost": "office-12", "remoteOsUser": "maria",
                "remoteProcess": "C:\\Program Files\\Reports\\reports.exe", "remotePid": 13192,
                "authMethod": "Srp", "clientVersion": "WI-V3.0.11.33637 Firebird 3.0", "serverPid": 2817,
                "attachedAt": "2026-12-16T15:27:41Z", "active": false, "system": false, "own": false,
                "transaction": {"transactionId": 1528, "attachmentId": 11, "startedAt": "2026-12-16T15:27:55Z",
                                "ageSeconds": 8055, "isolationMode": "concurrency", "readOnly": false,
                                "autoCommit": false, "lockTimeout": -1, "active": false},
                "holdsOldestActive": true,
                "statements": [
                  {"statementId": 49, "attachmentId": 11, "transactionId": 1528, "state": "open",
                   "startedAt": "2026-12-16T15:28:02Z", "sqlText": "select * from orders where order_date >= ?",
                   "sqlTextCut": false}
                ]}}
  ]
})json",
    .run = &runHealth,
});

} // namespace
