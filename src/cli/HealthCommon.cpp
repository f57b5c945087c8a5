/*
 * Gives commands a common way to write monitoring data, as JSON objects and as lines of text, and
 * to read whole numbers from the command line. The functions for attachments, transactions and
 * statements take a snapshot where they must turn server times into UTC or work out an age. Both
 * forms go through the same time conversion, so text and JSON show the same moment in the same
 * spelling. Nothing is kept between calls, and the order of calls does not matter.
 */
#include "cli/HealthCommon.h"

#include "cli/JsonOutput.h"

#include <QDateTime>
#include <QJsonArray>

namespace cli {

namespace {

// An unknown number is written as null, not left out, so the key is there in each object. The cast
// picks QJsonValue's 64-bit constructor, since int64_t is a different type from qint64 on some
// platforms.
QJsonValue optionalNumber(const std::optional<int64_t>& value)
{
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The message has two wordings, which fit a minimum of 1 ("above 0") and of 0 ("of 0 or more").
int64_t wholeNumber(const QString& text, const std::string& what, int64_t minimum)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // A number too large for 64 bits clears ok and is refused like a word. Spaces around the
    // number and a leading plus are refused too, so "+5" fails where "5" passes.
    if (!ok || value < minimum || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
        throw UsageError(what + " takes a whole number" + (minimum > 0 ? " above 0" : " of 0 or more") + ", not '"
                         + text.toStdString() + "'");
    return value;
}

QJsonValue jsonTime(const fb::MonitoringSnapshot& s, fb::ServerTime t)
{
    return isoUtc(QDateTime::fromMSecsSinceEpoch(s.toUtcMs(t), Qt::UTC));
}

std::string textTime(const fb::MonitoringSnapshot& s, fb::ServerTime t)
{
    // Takes the string out of the JSON value instead of formatting again, which keeps the two
    // outputs alike.
    return jsonTime(s, t).toString().toStdString();
}

std::string textDuration(int64_t seconds) { return health::durationText(seconds); }

QJsonObject jsonStats(const fb::ActivityStats& st)
{
    // These names become the keys of the output, so renaming one changes what scripts read. Their
    // order here has no effect, because QJsonObject keeps its keys sorted.
    const std::pair<const char*, int64_t> fields[] = {
        {"pageReads", st.pageReads},
        {"pageWrites", st.pageWrites},
        {"pageFetches", st.pageFetches},
        {"pageMarks", st.pageMarks},
        {"sequentialReads", st.sequentialReads},
        {"indexedReads", st.indexedReads},
        {"inserts", st.inserts},
        {"updates", st.updates},
        {"deletes", st.deletes},
        {"backouts", st.backouts},
        {"purges", st.purges},
        {"expunges", st.expunges},
        {"backVersionReads", st.backVersionReads},
        {"fragmentReads", st.fragmentReads},
        {"locks", st.locks},
        {"waits", st.waits},
        {"conflicts", st.conflicts},
    };
    QJsonObject o;
    for (const auto& [name, value] : fields)
        o.insert(QLatin1String(name), static_cast<qint64>(value));
    return o;
}

QJsonObject jsonAttachment(const fb::MonitoringSnapshot& s, const fb::MonAttachment& a, bool withStats)
{
    QJsonObject o{
        {"attachmentId", static_cast<qint64>(a.id)},
        // The monitoring tables give NULL for what they do not know (no role, no remote side of
        // the server's own attachments): null here, as the unknown PID is.
        {"user", textOrNull(a.user)},
        {"role", textOrNull(a.role)},
        {"remoteProtocol", textOrNull(a.remoteProtocol)},
        {"remoteAddress", textOrNull(a.remoteAddress)},
        {"remoteHost", textOrNull(a.remoteHost)},
        {"remoteOsUser", textOrNull(a.remoteOsUser)},
        {"remoteProcess", textOrNull(a.remoteProcess)},
        {"remotePid", optionalNumber(a.remotePid)},
        {"authMethod", textOrNull(a.authMethod)},
        {"clientVersion", textOrNull(a.clientVersion)},
        {"serverPid", static_cast<qint64>(a.serverPid)},
        {"attachedAt", jsonTime(s, a.attachedAt)},
        {"active", a.active},
        {"system", a.system},
        {"own", a.own},
    };
    // Without statistics the key is left out altogether, not set to null; transactions and
    // statements do the same.
    if (withStats)
        o.insert("stats", jsonStats(a.stats));
    return o;
}

QJsonObject jsonTransaction(const fb::MonitoringSnapshot& s, const fb::MonTransaction& t, bool withStats)
{
    // The age is held at 0 or above: a start that lies after the snapshot's time, say by 2
    // seconds, gives 0 and not -2. textTransaction applies the same limit.
    QJsonObject o{
        {"transactionId", static_cast<qint64>(t.id)},
        {"attachmentId", static_cast<qint64>(t.attachmentId)},
        {"startedAt", jsonTime(s, t.startedAt)},
        {"ageSeconds", static_cast<qint64>(std::max<int64_t>(0, s.ageSeconds(t.startedAt)))},
        {"isolationMode", QLatin1String(health::isolationName(t.isolation))},
        {"readOnly", t.readOnly},
        {"autoCommit", t.autoCommit},
        {"lockTimeout", static_cast<qint64>(t.lockTimeout)},
        {"active", t.active},
    };
    if (withStats)
        o.insert("stats", jsonStats(t.stats));
    return o;
}

QJsonObject jsonStatement(const fb::MonitoringSnapshot& s, const fb::MonStatement& st, bool withStats)
{
    // A statement may lack a transaction or a start time, and both are then null. sqlTextCut tells
    // the reader that sqlText is not the whole statement.
    QJsonObject o{
        {"statementId", static_cast<qint64>(st.id)},
        {"attachmentId", static_cast<qint64>(st.attachmentId)},
        {"transactionId", optionalNumber(st.transactionId)},
        {"state", st.running ? "running" : "open"},
        {"startedAt", st.startedAt ? jsonTime(s, *st.startedAt) : QJsonValue(QJsonValue::Null)},
        {"sqlText", textOrNull(st.sqlText)},
        {"sqlTextCut", st.sqlTextCut},
    };
    if (withStats)
        o.insert("stats", jsonStats(st.stats));
    return o;
}

std::string textRemote(const fb::MonAttachment& a)
{
    // Without a protocol the attachment counts as local, and address, host and OS user are not
    // looked at.
    if (a.remoteProtocol.empty())
        return "local";
    std::string text = a.remoteProtocol;
    if (!a.remoteAddress.empty())
        text += " " + a.remoteAddress;
    if (!a.remoteHost.empty())
        text += ", host " + a.remoteHost;
    if (!a.remoteOsUser.empty())
        text += ", OS user " + a.remoteOsUser;
    // With protocol "TCPv4", no address, host "app1" and OS user "web" the result is "TCPv4, host
    // app1, OS user web".
    return text;
}

std::string textProcess(const fb::MonAttachment& a)
{
    // The process and its PID are known independently, so "unknown process, PID 42" is possible.
    std::string text = a.remoteProcess.empty() ? "unknown process" : a.remoteProcess;
    if (a.remotePid)
        text += ", PID " + std::to_string(*a.remotePid);
    return text;
}

std::string textTransaction(const fb::MonitoringSnapshot& s, const fb::MonTransaction& t)
{
    return "Transaction " + std::to_string(t.id) + ": started " + textTime(s, t.startedAt) + ", "
           + textDuration(std::max<int64_t>(0, s.ageSeconds(t.startedAt))) + " ago, "
           + health::isolationName(t.isolation) + ", " + (t.readOnly ? "read-only" : "read-write")
           + (t.active ? ", running a request" : "");
}

std::string textStatement(const fb::MonitoringSnapshot& s, const fb::MonStatement& st, const std::string& indent)
{
    std::string text = "Statement " + std::to_string(st.id) + (st.running ? ", running" : ", cursor open");
    if (st.startedAt)
        text += " since " + textTime(s, *st.startedAt);
    text += ":";
    std::string line;
    // The added line break makes the loop write out the last line as well. Each line of the SQL
    // goes on its own line, two spaces deeper than indent, and carriage returns are dropped so
    // that Windows line ends look the same. An empty text still gives one line of spaces.
    for (char c : st.sqlText + "\n") {
        if (c == '\n') {
            text += "\n" + indent + "  " + line;
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // Stands after the loop so that the dots follow the last line of the SQL.
    if (st.sqlTextCut)
        text += " ...";
    return text;
}

} // namespace cli
