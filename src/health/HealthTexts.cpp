/*
 * Turns the results of a health check, and the attachments and statements of its snapshot, into
 * the English texts and colours the window shows. The functions are free and keep no state between
 * calls; what they need comes in as arguments. Counts and ages go through numberText and
 * durationQText, so a value reads the same in a check's row, in its limit and in the verdict.
 * holderFields and holderNote complement each other: without a holder the fields are empty and the
 * note gives the reason. endAttachmentQuestion builds its text on whereFrom.
 */
#include "health/HealthTexts.h"

#include "health/Sessions.h"

#include <QDateTime>
#include <QStringList>

namespace health {

namespace {

// A dash, so that a value the server left empty is still visible as a field without content.
const QString None = QStringLiteral("\u2014");

// Reads the bytes as UTF-8; bytes that are not valid UTF-8 come out as replacement characters.
QString q(const std::string& text) { return QString::fromStdString(text); }
QString orNone(const std::string& text) { return text.empty() ? None : q(text); }

// Writes a check's value as well as its limits, so both sides of "is above" have the same unit:
// the transaction age is in seconds and becomes a duration, the other checks are plain counts.
QString limitText(const CheckResult& c, int64_t limit, const QLocale& locale)
{
    return c.check == Check::OldestTransactionAge ? durationQText(limit) : numberText(limit, locale);
}

} // namespace

// The cast picks the 64-bit overload of toString whatever type int64_t stands for on the platform.
QString numberText(int64_t value, const QLocale& locale) { return locale.toString(qlonglong(value)); }

QString levelText(Level level) { return QString::fromLatin1(levelName(level)); }

QColor levelColor(Level level)
{
    switch (level) {
    case Level::Healthy: return QColor(0xd7, 0xf0, 0xd2);
    case Level::Warning: return QColor(0xfc, 0xe8, 0xa6);
    case Level::Critical: return QColor(0xf6, 0xbd, 0xbd);
    }
    // A level without a case of its own gets an invalid QColor. As the switch has no default, a
    // compiler can warn when a new enumerator is not handled here; the switches over Check work
    // the same way.
    return {};
}

QString checkLabel(Check check)
{
    switch (check) {
    case Check::NextMinusOldestActive: return QStringLiteral("Next - OAT");
    case Check::OldestSnapshotMinusInteresting: return QStringLiteral("OST - OIT");
    case Check::OldestActiveMinusInteresting: return QStringLiteral("OAT - OIT");
    case Check::OldestTransactionAge: return QStringLiteral("Oldest transaction");
    }
    return {};
}

QString checkExplanation(Check check)
{
    switch (check) {
    case Check::NextMinusOldestActive:
        return QStringLiteral("Transactions started since the oldest active one: their garbage cannot be collected");
    case Check::OldestSnapshotMinusInteresting:
        return QStringLiteral("The server sweeps on its own once this passes the sweep interval");
    case Check::OldestActiveMinusInteresting:
        return QStringLiteral("Transactions a sweep could mark as done: shown, not judged");
    case Check::OldestTransactionAge:
        return QStringLiteral("How long the holder's transaction has been open");
    }
    return {};
}

QString checkValueText(const CheckResult& c, const QLocale& locale) { return limitText(c, c.value, locale); }

QString warningLimitText(const CheckResult& c, int64_t sweepInterval, const QLocale& locale)
{
    // Has to come before the test for a missing limit: this check is not judged, and would
    // otherwise read "off" as if someone had switched its limit off.
    if (c.check == Check::OldestActiveMinusInteresting)
        return {};
    if (!c.warningAbove)
        return QStringLiteral("off");
    // The interval is recognised by its value: with a limit of 20000 and a sweep interval of 20000
    // the English text is "20,000 (the sweep interval)", with a limit of 15000 just "15,000".
    QString text = limitText(c, *c.warningAbove, locale);
    if (c.check == Check::OldestSnapshotMinusInteresting && *c.warningAbove == sweepInterval)
        text += QStringLiteral(" (the sweep interval)");
    return text;
}

QString criticalLimitText(const CheckResult& c, const QLocale& locale)
{
    // OST - OIT has a warning limit but no critical one, so here it stays blank together with OAT
    // - OIT.
    if (c.check == Check::OldestActiveMinusInteresting || c.check == Check::OldestSnapshotMinusInteresting)
        return {};
    return c.criticalAbove ? limitText(c, *c.criticalAbove, locale) : QStringLiteral("off");
}

QString verdictText(const DatabaseHealth& d, const QLocale& locale)
{
    // An error replaces the whole verdict; level and checks are not looked at then.
    if (d.error)
        return QStringLiteral("error: ") + q(*d.error);
    QStringList past;
    for (const CheckResult& c : d.checks) {
        if (c.level == Level::Healthy)
            continue;
        // Relies on the check's level matching its limits: a critical result must carry
        // criticalAbove and a warning one warningAbove, since the optional is read without a test.
        // A check past both limits is reported with the critical one.
        const int64_t limit = c.level == Level::Critical ? *c.criticalAbove : *c.warningAbove;
        // One arg call with three texts fills the places in a single pass, so a "%" inside an
        // inserted text is not taken for a place.
        past << QStringLiteral("%1 %2 is above %3").arg(checkLabel(c.check), checkValueText(c, locale),
                                                        limitText(c, limit, locale));
    }
    return past.isEmpty() ? levelText(d.level) : levelText(d.level) + QStringLiteral(": ") + past.join(QStringLiteral("; "));
}

QString localTimeText(const fb::MonitoringSnapshot& s, fb::ServerTime t)
{
    // toUtcMs gives milliseconds in UTC, so the value is first read as UTC and only then moved to
    // this machine's zone.
    return QDateTime::fromMSecsSinceEpoch(s.toUtcMs(t), Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString durationQText(int64_t seconds) { return q(durationText(seconds)); }

std::vector<Field> holderFields(const DatabaseHealth& d, const QLocale& locale)
{
    // Both are needed: the holder gives the fields, the snapshot converts its server times and
    // works out the ages.
    if (!d.holder || !d.snapshot)
        return {};
    const fb::MonitoringSnapshot& s = *d.snapshot;
    const fb::MonAttachment& a = d.holder->attachment;
    const fb::MonTransaction& t = d.holder->transaction;
    // A negative age is raised to 0, so -3 seconds does not appear as a negative duration.
    auto since = [&](fb::ServerTime at) {
        return QStringLiteral("%1, %2 ago").arg(localTimeText(s, at), durationQText(std::max<int64_t>(0, s.ageSeconds(at))));
    };
    // The rows appear in this order. An empty protocol is spelled out as a local connection
    // instead of a dash, and the PID is written without thousands separators, 4711 and not
    // "4,711", so it can be compared with a process list.
    return {
        {QStringLiteral("Attachment"), numberText(a.id, locale)},
        {QStringLiteral("User"), orNone(a.user)},
        {QStringLiteral("Role"), orNone(a.role)},
        {QStringLiteral("Remote protocol"), a.remoteProtocol.empty() ? QStringLiteral("none (local)") : q(a.remoteProtocol)},
        {QStringLiteral("Address"), orNone(a.remoteAddress)},
        {QStringLiteral("Host"), orNone(a.remoteHost)},
        {QStringLiteral("OS user"), orNone(a.remoteOsUser)},
        {QStringLiteral("Process"), orNone(a.remoteProcess)},
        {QStringLiteral("PID"), a.remotePid ? QString::number(*a.remotePid) : None},
        {QStringLiteral("Authentication"), orNone(a.authMethod)},
        {QStringLiteral("Client version"), orNone(a.clientVersion)},
        {QStringLiteral("Attached"), since(a.attachedAt)},
        {QStringLiteral("Transaction"), numberText(t.id, locale)},
        {QStringLiteral("Started"), since(t.startedAt)},
        {QStringLiteral("Isolation"), QString::fromLatin1(isolationName(t.isolation))},
        {QStringLiteral("Access"), t.readOnly ? QStringLiteral("read-only") : QStringLiteral("read-write")},
        {QStringLiteral("State"), t.active ? QStringLiteral("running a request") : QStringLiteral("idle, open")},
    };
}

QString holderNote(const DatabaseHealth& d)
{
    if (!d.snapshot)
        return {};
    const fb::MonitoringSnapshot& s = *d.snapshot;
    QStringList notes;
    if (!d.holder)
        notes << QStringLiteral(
            "No attachment holds a transaction open, apart from the server's own and this program's.");
    else if (!d.holder->holdsOldestActive)
        notes << QStringLiteral("The oldest active transaction of the snapshot is %1, which it does not show "
                                "(one in limbo, or of an attachment this login cannot see).")
                     .arg(s.counters.oldestActive);
    // Independent of the notes above: with limited sight a missing holder may merely be unseen, so
    // both sentences can appear, joined by a blank.
    if (!s.seesAllAttachments())
        notes << QStringLiteral("The server shows %1 only its own attachments: an attachment of another user that "
                                "holds a transaction is not seen.")
                     .arg(q(s.loginUser));
    return notes.join(QLatin1Char(' '));
}

// Builds one block per statement, with an empty line between blocks. The heading grows by the
// parts that are known, as in "Statement 49, running since 2026-12-16 15:28:02, transaction
// 1528:".
QString statementsText(const fb::MonitoringSnapshot& s, const std::vector<fb::MonStatement>& statements)
{
    QStringList blocks;
    for (const fb::MonStatement& st : statements) {
        QString head = QStringLiteral("Statement %1, %2").arg(st.id).arg(st.running ? QStringLiteral("running")
                                                                                    : QStringLiteral("cursor open"));
        if (st.startedAt)
            head += QStringLiteral(" since ") + localTimeText(s, *st.startedAt);
        if (st.transactionId)
            head += QStringLiteral(", transaction %1").arg(*st.transactionId);
        if (st.timerEnds)
            head += QStringLiteral(", times out in ") + durationQText(secondsUntil(s, *st.timerEnds));
        // Carriage returns are dropped so that CR LF line ends become plain line feeds. The SQL is
        // appended, not passed through arg, so a "%1" in it stays as it is.
        QString block = head + QStringLiteral(":\n") + q(st.sqlText).remove(QLatin1Char('\r'))
                        + (st.sqlTextCut ? QStringLiteral("\u2026") : QString());
        // Firebird 5: where it is now and the plans of what it runs.
        auto plan = [&](const QString& caption, const std::string& text, bool cut) {
            // Without a plan its caption is left out too. The test must also precede text.front()
            // below, which is undefined for an empty string.
            if (text.empty())
                return;
            // The server's detailed plans begin with a line break.
            block += QStringLiteral("\n") + caption + QStringLiteral(":") + (text.front() == '\n' ? "" : "\n")
                     + q(text).remove(QLatin1Char('\r')) + (cut ? QStringLiteral("\u2026") : QString());
        };
        plan(QStringLiteral("Plan"), st.plan, st.planCut);
        // The PL/SQL-like routine being run comes after the statement's own plan, and its plan
        // follows under a caption naming it.
        if (st.runningIn) {
            block += QStringLiteral("\nNow in ") + q(psqlCallText(*st.runningIn));
            plan(QStringLiteral("Plan of ") + q(psqlObjectText(*st.runningIn)), st.runningIn->plan,
                 st.runningIn->planCut);
        }
        blocks << block;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString whereFrom(const fb::MonAttachment& a)
{
    QStringList parts;
    // Keeps what follows the last separator of either kind, whichever system the client runs on:
    // "/usr/bin/isql-fb" gives "isql-fb", "C:\fb\isql.exe" gives "isql.exe".
    if (!a.remoteProcess.empty())
        parts << q(a.remoteProcess).section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (a.remotePid)
        parts << QStringLiteral("PID %1").arg(*a.remotePid);
    // The address is a fallback, named only when the host is empty.
    if (!a.remoteHost.empty())
        parts << QStringLiteral("host ") + q(a.remoteHost);
    else if (!a.remoteAddress.empty())
        parts << QStringLiteral("address ") + q(a.remoteAddress);
    return parts.join(QStringLiteral(", "));
}

QString endAttachmentQuestion(const fb::MonAttachment& a)
{
    const QString from = whereFrom(a);
    // The id is filled in first; user and origin then go in together, so a user name containing
    // "%3" is not expanded. With no known origin the brackets vanish as well: "End attachment 49
    // of SYSDBA?".
    return QStringLiteral("End attachment %1 of %2%3?\n\nIts open transactions are rolled back, and the program "
                          "on the other side loses its connection to the database.")
        .arg(a.id)
        .arg(q(a.user), from.isEmpty() ? QString() : QStringLiteral(" (") + from + QLatin1Char(')'));
}

} // namespace health
