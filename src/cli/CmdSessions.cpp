// vigilo-cli sessions: the attachments of a database with their transactions and statements.
#include "cli/Command.h"
#include "cli/HealthCommon.h"
#include "cli/JsonOutput.h"

#include "health/Sessions.h"

#include <QJsonArray>

#include <iostream>
#include <sstream>

namespace {

// Reads one monitoring snapshot and prints it as text or as one JSON document. runSessions opens
// the monitor, refreshes it once and passes the same health::Sessions to either writeText or
// jsonSessions, so the formats differ in presentation and not in how the data is obtained. Both
// walk the sessions in the order given and nest the transactions and statements under their
// attachment. Times are rendered with the help of the snapshot they came from, which is why it is
// passed along to the helpers.
QString q(const std::string& text) { return QString::fromStdString(text); }

// A selection of the counters for one line of text. The JSON form goes through its own helpers,
// and its example in the help lists more of them, such as page marks, locks and conflicts.
std::string statsText(const fb::ActivityStats& s)
{
    return "page reads " + std::to_string(s.pageReads) + ", writes " + std::to_string(s.pageWrites) + ", fetches "
           + std::to_string(s.pageFetches) + "; records read sequentially " + std::to_string(s.sequentialReads)
           + ", by index " + std::to_string(s.indexedReads) + ", back versions " + std::to_string(s.backVersionReads);
}

// Writes to the stream it is given and not to standard output itself, which lets runSessions build
// the whole text before any of it is shown.
void writeText(std::ostream& out, const std::string& database, const health::Sessions& r)
{
    const fb::MonitoringSnapshot& s = r.snapshot;
    // System attachments are counted apart because the headline number leaves them out, although
    // they are still listed below.
    int system = 0;
    for (const health::Session& x : r.sessions)
        system += x.attachment.system ? 1 : 0;
    out << database << ": snapshot " << cli::textTime(s, s.serverNow) << ", login " << s.loginUser << "\n";
    // The subtraction is unsigned but cannot wrap, as the system count comes from the same list.
    // Five sessions of which two are system ones print "Attachments: 3 (" and later "system
    // attachments: 2".
    out << "Attachments: " << r.sessions.size() - static_cast<size_t>(system) << " (";
    // The separator goes in front of each entry but the first, giving for example "REPORTS 2,
    // SYSDBA 1". An empty list leaves a bare pair of parentheses.
    for (size_t i = 0; i < r.perUser.size(); ++i)
        out << (i ? ", " : "") << r.perUser[i].user << " " << r.perUser[i].attachments;
    out << "), system attachments: " << system << "\n";
    // Without this line a short list could be taken for the whole database, since nothing else in
    // the text tells that the login's rights narrowed it.
    if (r.limitedToOwnAttachments)
        out << "The server shows " << s.loginUser
            << " only its own attachments (it is not SYSDBA, the database's owner or RDB$ADMIN).\n";
    for (const health::Session& x : r.sessions) {
        const fb::MonAttachment& a = x.attachment;
        // The marks are independent of each other, so one attachment can carry several. An empty
        // role is left out altogether, with its parentheses.
        out << "\nAttachment " << a.id << ": " << a.user << (a.role.empty() ? "" : " (role " + a.role + ")")
            << (a.system ? " [system]" : "") << (a.own ? " [this program]" : "") << (a.active ? " [active]" : "")
            << "\n";
        // The line on the client, its process and the time of attaching is printed for ordinary
        // attachments only. System ones go straight to their statistics.
        if (!a.system)
            out << "  " << cli::textRemote(a) << "; " << cli::textProcess(a) << "; attached "
                << cli::textTime(s, a.attachedAt) << "\n";
        out << "  " << statsText(a.stats) << "\n";
        for (const fb::MonTransaction& t : x.transactions)
            out << "  " << cli::textTransaction(s, t) << "\n";
        for (const fb::MonStatement& st : x.statements)
            out << "  " << cli::textStatement(s, st, "  ") << "\n";
    }
}

// The JSON counterpart of writeText. It gives no separate number of system attachments: they are
// in the attachments array with the others, so a reader has to filter them to get the count the
// text form prints.
QJsonObject jsonSessions(const std::string& database, const health::Sessions& r)
{
    const fb::MonitoringSnapshot& s = r.snapshot;
    QJsonArray perUser;
    for (const health::UserCount& u : r.perUser)
        perUser.append(QJsonObject{{"user", q(u.user)}, {"attachments", u.attachments}});
    QJsonArray attachments;
    for (const health::Session& x : r.sessions) {
        QJsonObject a = cli::jsonAttachment(s, x.attachment);
        // Declared inside the loop so that each attachment starts with empty arrays. An attachment
        // without transactions or statements gets [] and not a missing key.
        QJsonArray transactions, statements;
        for (const fb::MonTransaction& t : x.transactions)
            transactions.append(cli::jsonTransaction(s, t));
        for (const fb::MonStatement& st : x.statements)
            statements.append(cli::jsonStatement(s, st));
        // The arrays are inserted only once they are full: the object takes its own value of each,
        // so anything appended later would not show up in it.
        a.insert("transactions", transactions);
        a.insert("statements", statements);
        attachments.append(a);
    }
    // QJsonObject keeps its members sorted by key, so the order written here has no effect on the
    // document.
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
    // The only refresh of the run. The command shows a single moment and does not follow the
    // database.
    const health::Sessions sessions = monitor.refresh();
    if (cli::wantsJson(call))
        return cli::printJson(jsonSessions(database, sessions));
    // The text is built in memory first, so an exception while formatting leaves standard output
    // empty instead of half written.
    std::ostringstream out;
    writeText(out, database, sessions);
    std::cout << out.str() << std::flush;
    // The flush before this makes a failed write, such as on a full disk, visible in the stream's
    // state, and it then becomes exit code 1.
    return std::cout ? 0 : 1;
}

// Constructing this object makes the command known under its name. The option for the format comes
// from a shared helper, and runSessions asks for its value through cli::wantsJson.
const cli::Registration registration({
    .name = "sessions",
    .summary = "List the attachments of a database with their transactions and running statements",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {cli::formatOption()},
    .connects = true,
    .notes = "One monitoring snapshot (a read-only transaction, committed at once). The server's own attachments "
             "are marked [system], vigilo-cli's own [this program]. A login other than SYSDBA, the database's "
             "owner or RDB$ADMIN sees only its own attachments; the output says so. Statistics are totals since "
             "each attachment began.",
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
                                       "conflicts": 0}}
     ]}
  ]
})json",
    .run = &runSessions,
});

} // namespace
