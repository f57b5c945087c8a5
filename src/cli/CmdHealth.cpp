// vigilo-cli health: the transaction counters of databases, their gaps against thresholds,
// and the attachment that holds the oldest transaction; the exit code tells the verdict.
#include "cli/Command.h"
#include "cli/HealthCommon.h"
#include "cli/JsonOutput.h"
#include "cli/Messages.h"

#include "fb/Service.h"
#include "fb/ServerProperties.h"
#include "health/TransactionHealth.h"
#include "platform/Work.h"

#include <QJsonArray>

#include <exception>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

using health::Check;
using health::DatabaseHealth;
using health::Level;

// Turns health::checkDatabases results into one report, as text or JSON, and an exit code.
// runHealth drives it: it takes the databases from the arguments, or asks the service manager when
// none is given, has them checked, reduces each error to one line, derives the exit code and only
// then prints. The text and JSON writers both read the same DatabaseHealth and stop early when its
// error is set. Errors must be rewritten and the service's detach awaited before the first output,
// since either writer prints what it finds.
constexpr int ExitWarning = 3;
// Both codes stay clear of 1, which exitCode returns for a failed check, and of 2, which the notes
// below give to wrong usage.
constexpr int ExitCritical = 4;

QString q(const std::string& text) { return QString::fromStdString(text); }

// Starts from the defaults of health::Thresholds and overwrites a field only when its option is
// set, so the defaults there and the defaultValue texts in the registration have to agree.
health::Thresholds thresholdsOf(const cli::Invocation& call)
{
    health::Thresholds t;
    // Takes the field by reference, so an option that is not set leaves it untouched. The name is
    // passed on with its leading dashes as the user typed it.
    auto number = [&](const char* option, int64_t& field) {
        if (call.isSet(option))
            field = cli::wholeNumber(call.value(option), std::string("--") + option, 0);
    };
    number("gap-warning", t.gapWarning);
    number("gap-critical", t.gapCritical);
    number("age-warning", t.ageWarningSeconds);
    number("age-critical", t.ageCriticalSeconds);
    // Read without an isSet test, unlike the numbers: exactly "on" enables the check and every
    // other value disables it.
    t.sweepGapWarning = call.value("sweep-check") == QLatin1String("on");
    return t;
}

// A check that could not read everything it was to read fails, whatever the rest shows: a
// database that cannot be read (or none to check at all) must never hide behind another's
// warning, nor pass for healthy. The output gives each database's verdict.
int exitCode(const std::vector<DatabaseHealth>& results, bool nothingChecked)
{
    // Has to come first: without databases the loop below finds no error, and the run would go on
    // to be judged by level.
    if (nothingChecked)
        return 1;
    // Looks through all results before any level counts. One critical database beside an
    // unreadable one gives 1, not 4.
    for (const DatabaseHealth& d : results)
        if (d.error)
            return 1;
    // With Next 25013 and OAT 1528 the gap is 23485, above the warning limit 20000 but not above
    // 200000, so such a database alone gives Warning and exit code 3. The switch has no default,
    // which lets the compiler warn about a Level added later; unhandled, it would end in 0.
    switch (health::worstLevel(results)) {
    case Level::Critical: return ExitCritical;
    case Level::Warning: return ExitWarning;
    case Level::Healthy: break;
    }
    return 0;
}

// Labels for the text report only; the JSON takes its names from health::checkName, so rewording a
// label here does not touch scripts.
const char* checkLabel(Check check)
{
    switch (check) {
    case Check::NextMinusOldestActive: return "Next - OAT";
    case Check::OldestSnapshotMinusInteresting: return "OST - OIT";
    case Check::OldestActiveMinusInteresting: return "OAT - OIT";
    case Check::OldestTransactionAge: return "Oldest transaction";
    }
    // Reached only by a value outside the cases above; it keeps the function returning a valid
    // string.
    return "";
}

// ---- text ----------------------------------------------------------------------------

std::string limitsText(const health::CheckResult& c, int64_t sweepInterval)
{
    // The age check counts in seconds and is shown as a duration; the other checks are differences
    // of transaction numbers and are shown as plain integers.
    const bool seconds = c.check == Check::OldestTransactionAge;
    auto value = [&](int64_t v) { return seconds ? cli::textDuration(v) : std::to_string(v); };
    std::string text;
    // The remark about the sweep interval appears only on the OST - OIT check, and only while its
    // limit equals the interval passed in.
    if (c.warningAbove)
        text += "warning above " + value(*c.warningAbove)
                + (c.check == Check::OldestSnapshotMinusInteresting && *c.warningAbove == sweepInterval
                       ? " (the sweep interval)"
                       : "");
    // The comma is written only after a warning part, so a critical limit alone starts the text.
    // The explicit std::string is needed because two character pointers cannot be added. Limits
    // 20000 and 200000 give "warning above 20000, critical above 200000".
    if (c.criticalAbove)
        text += (text.empty() ? "" : ", ") + std::string("critical above ") + value(*c.criticalAbove);
    return text;
}

// Needs d.snapshot to be set, as it is dereferenced without a test; writeText calls it only then.
// The holder itself may be missing.
void writeHolder(std::ostream& out, const DatabaseHealth& d)
{
    const fb::MonitoringSnapshot& s = *d.snapshot;
    // A snapshot without a holder is a normal result and gets its own line, so the reader can tell
    // it from a run that took no snapshot.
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
    // The transaction printed above is then not the OAT shown in the counters line; without this
    // remark the two numbers would seem to contradict each other.
    if (!h.holdsOldestActive)
        out << "    (the OAT of the snapshot is " << s.counters.oldestActive
            << ": a transaction the snapshot does not show, e.g. one in limbo)\n";
    for (const fb::MonStatement& st : h.statements)
        out << "    " << cli::textStatement(s, st, "    ") << "\n";
}

void writeText(std::ostream& out, const DatabaseHealth& d)
{
    // For a failed database only the name and the error are printed; counters, checks and snapshot
    // are not looked at.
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
        // 18 is the length of the longest label, "Oldest transaction". The max keeps resize from
        // cutting a label that is longer, at the price of a shifted column.
        label.resize(std::max<size_t>(label.size(), 18), ' ');
        // Right-aligns the value to 12 characters: "23485" gets 7 blanks in front. The comparison
        // is needed because size() is unsigned, and 12 minus a larger size would wrap to a huge
        // count.
        value.insert(0, value.size() < 12 ? 12 - value.size() : 0, ' ');
        out << "  " << label << value;
        // A check without any limit shows its value alone, since there is nothing to judge it
        // against.
        if (r.warningAbove || r.criticalAbove)
            out << "  " << limitsText(r, d.sweepInterval) << ": " << health::levelName(r.level);
        out << "\n";
    }
    // Tests whether the count is known, not whether it is above zero, so a known 0 is printed too.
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
    // Dereferences snapshot and holder without a test. jsonDatabase asks only for the holder, so a
    // DatabaseHealth with a holder must also carry its snapshot.
    const fb::MonitoringSnapshot& s = *d.snapshot;
    const health::Holder& h = *d.holder;
    // The health snapshot is taken without statistics.
    QJsonObject o = cli::jsonAttachment(s, h.attachment, false);
    o.insert("transaction", cli::jsonTransaction(s, h.transaction, false));
    o.insert("holdsOldestActive", h.holdsOldestActive);
    QJsonArray statements;
    // Without statements the array stays empty but the key is still written, so a reader can loop
    // over it without a test.
    for (const fb::MonStatement& st : h.statements)
        statements.append(cli::jsonStatement(s, st, false));
    o.insert("statements", statements);
    return o;
}

// A failed database yields just database, verdict and error; the remaining keys are absent, not
// null. Scripts therefore have to look at the verdict or the error before they read counters or
// checks.
QJsonObject jsonDatabase(const DatabaseHealth& d)
{
    QJsonObject o{{"database", q(d.database)}};
    if (d.error) {
        o.insert("verdict", "error");
        o.insert("error", q(*d.error));
        return o;
    }
    o.insert("verdict", health::levelName(d.level));
    // Written as null so that the key exists for healthy and failed databases alike.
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
            // A missing limit becomes null. The cast matters where int64_t is long and qint64 is
            // long long, as on 64-bit Linux: without it the choice among QJsonValue's number
            // constructors would be ambiguous.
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
    // Lets a script tell the two meanings of a null holder apart: with true nobody was found, with
    // false nobody was looked for.
    o.insert("snapshotTaken", d.snapshot.has_value());
    o.insert("snapshotTime", d.snapshot ? cli::jsonTime(*d.snapshot, d.snapshot->serverNow) : QJsonValue::Null);
    // jsonHolder runs only when there is a holder, because it dereferences it at once.
    o.insert("holder", d.holder ? QJsonValue(jsonHolder(d)) : QJsonValue::Null);
    return o;
}

// Returns the exit code for everything it can report itself; a failure to attach in a text run and
// a failed detach leave it as exceptions instead.
int runHealth(const cli::Invocation& call)
{
    const health::Thresholds thresholds = thresholdsOf(call);
    const health::Snapshot when = call.isSet("snapshot") ? health::Snapshot::Always : health::Snapshot::WhenNeeded;
    const bool json = cli::wantsJson(call);
    const cli::Connection c = call.connection();
    std::vector<std::string> paths;
    for (const QString& a : call.arguments())
        paths.push_back(a.toStdString());
    // Why no database could be checked: the run fails (exit code 1), and a JSON run still
    // writes its one document, with the reason in it.
    std::string nothingChecked;
    // The service's detach is a round trip of its own: it runs while the databases are read,
    // and a failure of it still ends the command before anything is printed.
    std::unique_ptr<platform::Work> detaching;
    // Declared after detaching and therefore destroyed before it, so the wait still finds a live
    // Work. It holds a reference to the pointer, not a copy, and thus sees the Work that is
    // created later. The pointer stays null when databases were named or the attach failed.
    struct WaitForDetach {
        std::unique_ptr<platform::Work>& work;
        ~WaitForDetach()
        {
            if (work)
                work->waitFinished();   // on every way out
        }
    } waitForDetach{detaching};
    // The service manager is asked only when no database was named; named ones go straight to the
    // check.
    if (paths.empty()) {
        try {
            fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
            const fb::ServerProperties properties = fb::fetchServerProperties(service);
            paths = properties.databasePaths;
            if (properties.versionOnly)
                nothingChecked = "the login " + c.login.user + " may not list the databases attached to the server "
                                 "(SYSDBA and logins with the role RDB$ADMIN may): name the databases to check";
            else if (paths.empty())
                nothingChecked = "no database is attached to the server, so none was checked: name the databases "
                                 "to check them";
            // The service moves into the task, which then owns it until the detach has run. The
            // lambda is mutable because its captures would otherwise be const inside the call.
            detaching = std::make_unique<platform::Work>(
                [service = std::move(service)](platform::WorkControl&) mutable { service.detach(); });
        } catch (const std::exception& e) {
            // A text run lets the exception end the command. A JSON run records the reason: if the
            // attach or the properties request failed, paths is still empty, no database is
            // checked and exitCode gives 1.
            if (!json)
                throw;
            nothingChecked = cli::failureLine(e, call.connectedTo());
        }
    }
    std::vector<DatabaseHealth> results = health::checkDatabases({c.protocol, c.server, c.login}, paths, thresholds, when);
    // Each error as one line, in the text, the JSON and on standard error alike.
    for (DatabaseHealth& d : results)
        if (d.error)
            d.error = cli::failureLine(*d.error, call.connectedTo());
    // Waits here as well as in the guard, because the result of the detach is needed before any
    // output. The guard then waits a second time on finished work, which has to remain harmless.
    if (detaching) {
        detaching->waitFinished();
        if (const std::exception_ptr failure = detaching->failure())
            std::rethrow_exception(failure);
    }
    // Computed once and used for the JSON's exitCode, its verdict and the return value, so these
    // agree.
    const int code = exitCode(results, !nothingChecked.empty());
    // The report carries the errors too; standard error gets them as every command gives them.
    if (!nothingChecked.empty())
        std::cerr << "vigilo-cli health: " << nothingChecked << "\n";
    for (const DatabaseHealth& d : results)
        if (d.error)
            std::cerr << "vigilo-cli health: " << d.database << ": " << *d.error << "\n";

    if (json) {
        QJsonArray databases;
        for (const DatabaseHealth& d : results)
            databases.append(jsonDatabase(d));
        // Code 1 overrides the level in the verdict: a critical database beside an unreadable one
        // reads "error" here, while each entry in databases keeps its own verdict.
        const QJsonObject document{
            {"verdict", code == 1 ? "error" : health::levelName(health::worstLevel(results))},
            {"exitCode", code},
            {"error", nothingChecked.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(nothingChecked))},
            {"thresholds", QJsonObject{{"gapWarning", static_cast<qint64>(thresholds.gapWarning)},
                                       {"gapCritical", static_cast<qint64>(thresholds.gapCritical)},
                                       {"sweepCheck", thresholds.sweepGapWarning},
                                       {"ageWarningSeconds", static_cast<qint64>(thresholds.ageWarningSeconds)},
                                       {"ageCriticalSeconds", static_cast<qint64>(thresholds.ageCriticalSeconds)}}},
            {"databases", databases},
        };
        // A document that could not be written turns even a 3 or 4 into 1, since the caller did
        // not receive the report.
        return cli::printJson(document) != 0 ? 1 : code;
    }
    std::ostringstream out;
    // Puts the blank line before each database but the first, so none trails at the end.
    for (size_t i = 0; i < results.size(); ++i)
        writeText(out << (i ? "\n" : ""), results[i]);
    // The flush has to precede the test of the stream below: a full disk or a closed output may
    // show only when the buffer is written out.
    std::cout << out.str() << std::flush;
    return std::cout ? code : 1;
}

// Built during static initialization, which hands the command's description and runHealth to the
// command line code without a call from elsewhere. The option names here must match the strings
// that thresholdsOf and runHealth look up.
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
        "limit is passed; 1 when anything could not be checked, also beside warnings: a database that could not "
        "be read, a server that could not be reached, or no database to check (none attached, or a login that "
        "may not list them); 2 on wrong usage. With --format json the one document is written also then, with "
        "the error in it.",
    .jsonExample = R"json({
  "verdict": "warning",
  "exitCode": 3,
  "error": null,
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
