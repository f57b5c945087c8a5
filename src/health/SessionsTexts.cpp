/*
 * Words what a window shows about a set of sessions: status and summary lines, a caption, the rows
 * of a transaction list, and whether a command is on offer. The functions keep no state; each
 * builds its answer from the Sessions or Session it is given. The cancel command's answer builds
 * on the end command's, and then asks runningStatement whether there is something to cancel.
 */
#include "health/SessionsTexts.h"

#include "health/HealthTexts.h"

#include <algorithm>

namespace health {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The SQL of a question: its first lines, at most about 300 characters.
QString sqlExcerpt(const fb::MonStatement& st)
{
    constexpr qsizetype Max = 300;
    // Carriage returns and outer blanks go before the length is measured, so they use up none of
    // the 300 characters. A text of 301 becomes 300 and an ellipsis; a shorter one gets the
    // ellipsis too if the snapshot had already cut it.
    QString sql = q(st.sqlText).remove(QLatin1Char('\r')).trimmed();
    if (sql.size() > Max || st.sqlTextCut)
        sql = sql.left(Max) + QStringLiteral("\u2026");
    return sql;
}

} // namespace

QString snapshotStatus(const Sessions& r, const QLocale& locale)
{
    const QString taken =
        QStringLiteral("Snapshot %1 (local time)").arg(localTimeText(r.snapshot, r.snapshot.serverNow));
    if (!r.hasDeltas)
        return taken + QStringLiteral("; the work columns fill from the next snapshot");
    // Dividing by 1000.0 keeps the fraction: 4960 ms shows as 5.0 s.
    return taken
           + QStringLiteral("; the work columns show the %1 s before it").arg(locale.toString(r.deltaMs / 1000.0, 'f', 1));
}

QString usersSummary(const Sessions& r)
{
    // This total and perUser both leave out system attachments, so counts of 2, 1 and 4 agree with
    // the 7 in front of them.
    int users = 0, system = 0;
    for (const Session& s : r.sessions)
        (s.attachment.system ? system : users) += 1;
    QStringList counts;
    for (const UserCount& u : r.perUser)
        counts << QStringLiteral("%1 %2").arg(q(u.user)).arg(u.attachments);
    QString text = users == 1 ? QStringLiteral("1 attachment") : QStringLiteral("%1 attachments").arg(users);
    if (!counts.isEmpty())
        text += QStringLiteral(": ") + counts.join(QStringLiteral(", "));
    // The id alone is not enough: the attachment must also be in the snapshot, or "one of them"
    // would point at nothing listed.
    if (r.snapshot.ownAttachmentId != 0 && r.snapshot.attachment(r.snapshot.ownAttachmentId))
        text += QStringLiteral(" (one of them this window's own)");
    if (system > 0)
        text += QStringLiteral("; %1 of the server's own (not counted)").arg(system);
    return text;
}

QString limitedNotice(const Sessions& r)
{
    if (!r.limitedToOwnAttachments)
        return {};
    const QString user = q(r.snapshot.loginUser);
    // A single arg() fills all three places, as it replaces each occurrence of the marker.
    return QStringLiteral("The server shows %1 only the attachments of %1: %1 is not SYSDBA, not the database's "
                          "owner and not in the role RDB$ADMIN. Attachments of other users are not listed here and "
                          "cannot be ended from here.")
        .arg(user);
}

QString sessionCaption(const Session* s)
{
    if (!s)
        return QStringLiteral("No attachment selected");
    const fb::MonAttachment& a = s->attachment;
    const QString from = whereFrom(a);
    QString caption = QStringLiteral("Attachment %1 of %2").arg(a.id).arg(q(a.user));
    if (a.system)
        caption += QStringLiteral(" (the server's own)");
    else if (a.own)
        caption += QStringLiteral(" (this window's own)");
    else if (!from.isEmpty())
        caption += QStringLiteral(" (") + from + QLatin1Char(')');
    return caption;
}

QStringList transactionHeaders()
{
    return {QStringLiteral("Transaction"), QStringLiteral("Started"), QStringLiteral("Open for"),
            QStringLiteral("Isolation"),   QStringLiteral("Access"),  QStringLiteral("State")};
}

std::vector<QStringList> transactionRows(const Sessions& r, const Session& s, const QLocale& locale)
{
    // The cells follow the order of transactionHeaders(), so the two must change together. A start
    // later than the snapshot counts as open for 0 s.
    std::vector<QStringList> rows;
    for (const fb::MonTransaction& t : s.transactions)
        rows.push_back({numberText(t.id, locale), localTimeText(r.snapshot, t.startedAt),
                        durationQText(std::max<int64_t>(0, r.snapshot.ageSeconds(t.startedAt))),
                        QString::fromLatin1(isolationName(t.isolation)),
                        t.readOnly ? QStringLiteral("read-only") : QStringLiteral("read-write"),
                        t.active ? QStringLiteral("running a request") : QStringLiteral("idle")});
    return rows;
}

// The pointer leads into the session's own list, so it ends with that Session. If several
// statements run, the first in the list is taken.
const fb::MonStatement* runningStatement(const Session& s)
{
    for (const fb::MonStatement& st : s.statements)
        if (st.running)
            return &st;
    return nullptr;
}

CommandState endCommandState(const Session* s)
{
    if (!s)
        return {false, QStringLiteral("Select an attachment")};
    // The same test that SessionMonitor makes before it ends an attachment, so the reason shown
    // here is the one it would throw.
    if (std::string reason = fb::refusalReason(s->attachment); !reason.empty())
        return {false, q(reason)};
    return {true, {}};
}

CommandState cancelCommandState(const Session* s)
{
    CommandState state = endCommandState(s);
    // An enabled state implies that s is not null, which the dereference relies on.
    if (state.enabled && !runningStatement(*s))
        state = {false, QStringLiteral("Attachment %1 runs no statement now").arg(s->attachment.id)};
    return state;
}

QString cancelStatementQuestion(const Session& s, const fb::MonStatement& st)
{
    // The user and the SQL go into one two-argument arg() call: in a chain, a "%4" inside the
    // user's text would be taken for the place of the SQL.
    return QStringLiteral("Cancel statement %1 of attachment %2 (%3)?\n\nIt ends with the server's cancel error; the "
                          "attachment stays.\n\n%4")
        .arg(st.id)
        .arg(s.attachment.id)
        .arg(q(s.attachment.user) + (whereFrom(s.attachment).isEmpty() ? QString() : QStringLiteral(", ") + whereFrom(s.attachment)),
             sqlExcerpt(st));
}

} // namespace health
