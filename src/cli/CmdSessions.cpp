// vigilo-cli sessions: the attachments of a database with their transactions and statements.
#include "cli/Command.h"
#include "cli/HealthCommon.h"
#include "cli/JsonOutput.h"

#include "health/Sessions.h"

#include <QJsonArray>

#include <iostream>
#include <sstream>

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string statsText(const fb::ActivityStats& s)
{
    return "page reads " + std::to_string(s.pageReads) + ", writes " + std::to_string(s.pageWrites) + ", fetches "
           + std::to_string(s.pageFetches) + "; records read sequentially " + std::to_string(s.sequentialReads)
           + ", by index " + std::to_string(s.indexedReads) + ", back versions " + std::to_string(s.backVersionReads);
}

QJsonValue orNull(const std::optional<int64_t>& v)
{
    return v ? QJsonValue(static_cast<qint64>(*v)) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<bool>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

// Text lines indented by `indent`, one for each line of the text.
std::string indented(const std::string& text, const std::string& indent)
{
    std::string out, line;
    for (char c : text + "\n") {
        if (c == '\n') {
            if (!line.empty())
                out += indent + line + "\n";
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return out;
}

// What Firebird 4 and 5 tell of an attachment: "wire encryption Arc4, not compressed; idle
// timeout 10 min 0 s, ends in 9 min 58 s; statement timeout 2 min 0 s; time zone
// Europe/Berlin; parallel workers 1". Empty for an older server and for the server's own.
std::string newerText(const fb::MonitoringSnapshot& s, const fb::MonAttachment& a)
{
    if (!s.columns.timeoutsAndWire || a.system)
        return {};
    std::vector<std::string> parts;
    if (a.wireEncrypted) {
        const std::string encryption = health::wireEncryptionText(a);
        std::string wire = encryption == "none" ? "wire not encrypted" : "wire encryption " + encryption;
        if (a.wireCompressed)
            wire += *a.wireCompressed ? ", compressed" : ", not compressed";
        parts.push_back(wire);
    }
    if (const std::string idle = health::timeoutText(a.idleTimeoutSeconds.value_or(0) * 1000); !idle.empty())
        parts.push_back("idle timeout " + idle
                        + (a.idleTimerEnds ? ", ends in " + health::durationText(health::secondsUntil(s, *a.idleTimerEnds))
                                           : std::string()));
    if (const std::string statement = health::timeoutText(a.statementTimeoutMs); !statement.empty())
        parts.push_back("statement timeout " + statement);
    if (!a.sessionTimeZone.empty())
        parts.push_back("time zone " + a.sessionTimeZone);
    if (a.parallelWorkers)
        parts.push_back("parallel workers " + std::to_string(*a.parallelWorkers));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "; " : "") + parts[i];
    return text;
}

// What Firebird 4 and 5 tell of a running statement, as lines below it.
std::string newerStatementText(const fb::MonitoringSnapshot& s, const fb::MonStatement& st, const std::string& indent)
{
    std::string text;
    if (st.timerEnds)
        text += indent + "times out in " + health::durationText(health::secondsUntil(s, *st.timerEnds)) + "\n";
    if (!st.plan.empty())
        text += indent + "plan:\n" + indented(st.plan, indent + "  ") + (st.planCut ? indent + "  ...\n" : "");
    if (st.runningIn) {
        text += indent + "now in " + health::psqlCallText(*st.runningIn) + "\n";
        if (!st.runningIn->plan.empty())
            text += indent + "plan of " + health::psqlObjectText(*st.runningIn) + ":\n"
                    + indented(st.runningIn->plan, indent + "  ") + (st.runningIn->planCut ? indent + "  ...\n" : "");
    }
    return text;
}

void writeText(std::ostream& out, const std::string& database, const health::Sessions& r)
{
    const fb::MonitoringSnapshot& s = r.snapshot;
    int system = 0;
    for (const health::Session& x : r.sessions)
        system += x.attachment.system ? 1 : 0;
    out << database << ": snapshot " << cli::textTime(s, s.serverNow) << ", login " << s.loginUser << "\n";
    out << "Attachments: " << r.sessions.size() - static_cast<size_t>(system) << " (";
    for (size_t i = 0; i < r.perUser.size(); ++i)
        out << (i ? ", " : "") << r.perUser[i].user << " " << r.perUser[i].attachments;
    out << "), system attachments: " << system << "\n";
    if (r.limitedToOwnAttachments)
        out << "The server shows " << s.loginUser
            << " only its own attachments (it is not SYSDBA, the database's owner or RDB$ADMIN).\n";
    for (const health::Session& x : r.sessions) {
        const fb::MonAttachment& a = x.attachment;
        out << "\nAttachment " << a.id << ": " << a.user << (a.role.empty() ? "" : " (role " + a.role + ")")
            << (a.system ? " [system]" : "") << (a.own ? " [this program]" : "") << (a.active ? " [active]" : "")
            << "\n";
        if (!a.system)
            out << "  " << cli::textRemote(a) << "; " << cli::textProcess(a) << "; attached "
                << cli::textTime(s, a.attachedAt) << "\n";
        if (const std::string newer = newerText(s, a); !newer.empty())
            out << "  " << newer << "\n";
        out << "  " << statsText(a.stats) << "\n";
        for (const fb::MonTransaction& t : x.transactions)
            out << "  " << cli::textTransaction(s, t) << "\n";
        for (const fb::MonStatement& st : x.statements)
            out << "  " << cli::textStatement(s, st, "  ") << "\n" << newerStatementText(s, st, "    ");
    }
}

// The fields of Firebird 4 and 5, null where the server has no such column or left it empty.
void addNewerFields(QJsonObject& o, const fb::MonitoringSnapshot& s, const fb::MonAttachment& a)
{
    o.insert("wireEncrypted", orNull(a.wireEncrypted));
    o.insert("wireCompressed", orNull(a.wireCompressed));
    o.insert("wireCryptPlugin", cli::textOrNull(a.wireCryptPlugin));
    o.insert("idleTimeoutSeconds", orNull(a.idleTimeoutSeconds));
    o.insert("idleTimerEndsAt", a.idleTimerEnds ? cli::jsonTime(s, *a.idleTimerEnds) : QJsonValue(QJsonValue::Null));
    o.insert("statementTimeoutMs", orNull(a.statementTimeoutMs));
    o.insert("sessionTimeZone", cli::textOrNull(a.sessionTimeZone));
    o.insert("parallelWorkers", orNull(a.parallelWorkers));
}

QJsonValue jsonCall(const fb::PsqlCall& c)
{
    return QJsonObject{{"objectType", cli::textOrNull(c.objectType)},
                       {"objectName", cli::textOrNull(c.objectName)},
                       {"packageName", cli::textOrNull(c.packageName)},
                       {"sourceLine", orNull(c.line)},
                       {"sourceColumn", orNull(c.column)},
                       {"compiledStatementId", orNull(c.compiledStatementId)},
                       {"plan", cli::textOrNull(c.plan)},
                       {"planCut", c.plan.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.planCut)}};
}

void addNewerFields(QJsonObject& o, const fb::MonitoringSnapshot& s, const fb::MonStatement& st)
{
    o.insert("statementTimeoutMs", orNull(st.timeoutMs));
    o.insert("timerEndsAt", st.timerEnds ? cli::jsonTime(s, *st.timerEnds) : QJsonValue(QJsonValue::Null));
    o.insert("compiledStatementId", orNull(st.compiledStatementId));
    o.insert("plan", cli::textOrNull(st.plan));
    o.insert("planCut", st.plan.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(st.planCut));
    o.insert("runningIn", st.runningIn ? jsonCall(*st.runningIn) : QJsonValue(QJsonValue::Null));
}

QJsonObject jsonSessions(const std::string& database, const health::Sessions& r)
{
    const fb::MonitoringSnapshot& s = r.snapshot;
    QJsonArray perUser;
    for (const health::UserCount& u : r.perUser)
        perUser.append(QJsonObject{{"user", q(u.user)}, {"attachments", u.attachments}});
    QJsonArray attachments;
    for (const health::Session& x : r.sessions) {
        QJsonObject a = cli::jsonAttachment(s, x.attachment);
        addNewerFields(a, s, x.attachment);
        QJsonArray transactions, statements;
        for (const fb::MonTransaction& t : x.transactions)
            transactions.append(cli::jsonTransaction(s, t));
        for (const fb::MonStatement& st : x.statements) {
            QJsonObject o = cli::jsonStatement(s, st);
            addNewerFields(o, s, st);
            statements.append(o);
        }
        a.insert("transactions", transactions);
        a.insert("statements", statements);
        attachments.append(a);
    }
    return QJsonObject{
        {"database", q(database)},
        {"snapshotTime", cli::jsonTime(s, s.serverNow)},
        {"loginUser", cli::textOrNull(s.loginUser)},
        {"limitedToOwnAttachments", r.limitedToOwnAttachments},
        {"perUser", perUser},
        {"attachments", attachments},
    };
}

int runSessions(const cli::Invocation& call)
{
    const cli::Connection c = call.connection();
    const std::string database = call.argument(0);
    health::SessionMonitor monitor = health::SessionMonitor::open({c.protocol, c.server, c.login}, database);
    const health::Sessions sessions = monitor.refresh();
    if (cli::wantsJson(call))
        return cli::printJson(jsonSessions(database, sessions));
    std::ostringstream out;
    writeText(out, database, sessions);
    std::cout << out.str() << std::flush;
    return std::cout ? 0 : 1;
}

const cli::Registration registration({
    .name = "sessions",
    .summary = "List the attachments of a database with their transactions and running statements",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {cli::formatOption()},
    .connects = true,
    .notes = "One monitoring snapshot (a read-only transaction, committed at once). The server's own attachments "
             "are marked [system], vigilo-cli's own [this program]. A login other than SYSDBA, the database's "
             "owner or RDB$ADMIN sees only its own attachments; the output says so. Statistics are totals since "
             "each attachment began. Firebird 4.0 and later also tell each attachment's wire encryption and "
             "compression, idle and statement timeouts (and when the idle timeout ends an idle attachment), and "
             "when a running statement times out; Firebird 5.0 (a database of ODS 13.1) the session's time zone, "
             "the parallel workers, the plan of each running statement and the routine or trigger it is in now, "
             "with that one's plan. In the JSON these fields are null where the server does not have them.",
    .jsonExample = R"json({
  "database": "/srv/db/sales.fdb",
  "snapshotTime": "2026-12-16T17:42:10Z",
  "loginUser": "SYSDBA",
  "limitedToOwnAttachments": false,
  "perUser": [{"user": "REPORTS", "attachments": 1}],
  "attachments": [
    {"attachmentId": 11, "user": "REPORTS", "role": "NONE", "remoteProtocol": "TCPv4",
     "remoteAddress": "10.1.2.3/48568", "remoteHost": "office-12", "remoteOsUser": "maria",
     "remoteProcess": "C:\\Program Files\\Reports\\reports.exe", "remotePid": 13192, "authMethod": "Srp",
     "clientVersion": "WI-V3.0.11.33637 Firebird 3.0", "serverPid": 2817,
     "attachedAt": "2026-12-16T15:27:41Z", "active": false, "system": false, "own": false,
     "wireEncrypted": true, "wireCompressed": false, "wireCryptPlugin": "Arc4", "idleTimeoutSeconds": 0,
     "idleTimerEndsAt": null, "statementTimeoutMs": 0, "sessionTimeZone": "Europe/Berlin",
     "parallelWorkers": 1,
     "stats": {"pageReads": 120, "pageWrites": 4, "pageFetches": 9012, "pageMarks": 17,
               "sequentialReads": 5210, "indexedReads": 388, "inserts": 2, "updates": 0, "deletes": 0,
               "backouts": 0, "purges": 0, "expunges": 0, "backVersionReads": 0, "fragmentReads": 0,
               "locks": 0, "waits": 0, "conflicts": 0},
     "transactions": [
       {"transactionId": 1528, "attachmentId": 11, "startedAt": "2026-12-16T15:27:55Z", "ageSeconds": 8055,
        "isolationMode": "concurrency", "readOnly": false, "autoCommit": false, "lockTimeout": -1,
        "active": false, "stats": {"pageReads": 0, "pageWrites": 0, "pageFetches": 310, "pageMarks": 2,
                                   "sequentialReads": 5210, "indexedReads": 12, "inserts": 0, "updates": 0,
                                   "deletes": 0, "backouts": 0, "purges": 0, "expunges": 0,
                                   "backVersionReads": 0, "fragmentReads": 0, "locks": 0, "waits": 0,
                                   "conflicts": 0}}
     ],
     "statements": [
       {"statementId": 49, "attachmentId": 11, "transactionId": 1528, "state": "open",
        "startedAt": "2026-12-16T15:28:02Z", "sqlText": "select * from orders where order_date >= ?",
        "sqlTextCut": false, "stats": {"pageReads": 0, "pageWrites": 0, "pageFetches": 298, "pageMarks": 0,
                                       "sequentialReads": 5210, "indexedReads": 0, "inserts": 0, "updates": 0,
                                       "deletes": 0, "backouts": 0, "purges": 0, "expunges": 0,
                                       "backVersionReads": 0, "fragmentReads": 0, "locks": 0, "waits": 0,
                                       "conflicts": 0},
        "statementTimeoutMs": 0, "timerEndsAt": null, "compiledStatementId": 212,
        "plan": "\nSelect Expression\n    -> Filter\n        -> Table \"ORDERS\" Full Scan", "planCut": false,
        "runningIn": null}
     ]}
  ]
})json",
    .run = &runSessions,
});

} // namespace
