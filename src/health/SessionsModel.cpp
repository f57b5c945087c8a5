/*
 * Turns a set of sessions into cell texts, sort keys, colours and tool tips for a Qt table view.
 * Text and sort key of a cell both start from value(): data() formats its result for DisplayRole
 * and hands it on nearly unchanged for SortRole. setSessions() replaces the whole set inside a
 * model reset, and rows follow the order of the sessions in it. Several tests compare column
 * numbers as ranges, so the order of the Column enum is part of the logic.
 */
#include "health/SessionsModel.h"

#include "health/HealthTexts.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>

namespace health {

namespace {

qlonglong stat(const fb::ActivityStats& s, int column)
{
    switch (column) {
    case SessionsModel::ColPageReads: return s.pageReads;
    case SessionsModel::ColPageWrites: return s.pageWrites;
    case SessionsModel::ColPageFetches: return s.pageFetches;
    case SessionsModel::ColSequentialReads: return s.sequentialReads;
    case SessionsModel::ColIndexedReads: return s.indexedReads;
    case SessionsModel::ColBackVersionReads: return s.backVersionReads;
    default: return 0;
    }
}

// One answer drives four things: right alignment, the thousands separator, the -1 sort key of an
// empty cell and the descending first sort.
bool isNumber(int column)
{
    switch (column) {
    case SessionsModel::ColId:
    case SessionsModel::ColPid:
    case SessionsModel::ColIdleTimeout:
    case SessionsModel::ColIdleEndsIn:
    case SessionsModel::ColStatementTimeout:
    case SessionsModel::ColParallelWorkers:
        return true;
    default:
        // A range over the enum: the two counts and the six work columns. A column inserted
        // between them becomes a number too.
        return column >= SessionsModel::ColTransactions && column <= SessionsModel::ColBackVersionReads;
    }
}

bool isWork(int column)
{
    return column >= SessionsModel::ColPageReads && column <= SessionsModel::ColBackVersionReads;
}

// Keeps 0 as a value, unlike timeoutValue; only an unset number becomes the null that data() shows
// as an empty cell.
QVariant optionalNumber(const std::optional<int64_t>& v)
{
    return v ? QVariant(static_cast<qlonglong>(*v)) : QVariant();
}

// A timeout's sort value: unset and 0 (none) alike.
QVariant timeoutValue(const std::optional<int64_t>& v)
{
    return v && *v > 0 ? QVariant(static_cast<qlonglong>(*v)) : QVariant();
}

} // namespace

SessionsModel::SessionsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SessionsModel::setSessions(Sessions sessions)
{
    beginResetModel();
    m_sessions = std::move(sessions);
    endResetModel();
}

bool SessionsModel::hasColumn(int column) const
{
    const fb::MonitoringColumns& c = m_sessions.snapshot.columns;
    switch (column) {
    case ColWireEncryption:
    case ColWireCompression:
    case ColIdleTimeout:
    case ColIdleEndsIn:
    case ColStatementTimeout:
        return c.timeoutsAndWire;
    case ColTimeZone:
    case ColParallelWorkers:
        return c.sessionZoneAndWorkers;
    // The other columns depend on no server feature; the range test turns down numbers outside the
    // enum, ColumnCount included.
    default:
        return column >= 0 && column < ColumnCount;
    }
}

int SessionsModel::rowOf(int64_t attachmentId) const
{
    for (size_t i = 0; i < m_sessions.sessions.size(); ++i)
        if (m_sessions.sessions[i].attachment.id == attachmentId)
            return static_cast<int>(i);
    return -1;
}

int SessionsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children, so Qt must get 0
    // for them.
    return parent.isValid() ? 0 : static_cast<int>(m_sessions.sessions.size());
}

int SessionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Gives the raw value: times as UTC milliseconds and durations as plain numbers, so that they sort
// by size. As text, "10 min 0 s" would come before "9 min 0 s".
QVariant SessionsModel::value(const Session& s, int column) const
{
    const fb::MonAttachment& a = s.attachment;
    switch (column) {
    case ColId: return static_cast<qlonglong>(a.id);
    case ColUser: return QString::fromStdString(a.user);
    case ColRole: return QString::fromStdString(a.role);
    // The system mark is tested first, so it wins if an attachment carries both.
    case ColKind: return a.system ? QStringLiteral("system") : a.own ? QStringLiteral("this program") : QString();
    case ColProcess: return QString::fromStdString(a.remoteProcess);
    case ColPid: return a.remotePid ? QVariant(static_cast<qlonglong>(*a.remotePid)) : QVariant();
    case ColAddress: return QString::fromStdString(a.remoteAddress);
    case ColAttached: return static_cast<qlonglong>(m_sessions.snapshot.toUtcMs(a.attachedAt));
    case ColTransactions: return static_cast<qlonglong>(s.transactions.size());
    case ColStatements: return static_cast<qlonglong>(s.statements.size());
    case ColWireEncryption: return QString::fromStdString(wireEncryptionText(a));
    case ColWireCompression:
        if (!a.wireCompressed)
            return {};
        return *a.wireCompressed ? QStringLiteral("yes") : QStringLiteral("no");
    // This one is in seconds, while the statement timeout below is in milliseconds; data() formats
    // them with different functions for that reason.
    case ColIdleTimeout: return timeoutValue(a.idleTimeoutSeconds);
    case ColIdleEndsIn:
        return a.idleTimerEnds ? QVariant(static_cast<qlonglong>(secondsUntil(m_sessions.snapshot, *a.idleTimerEnds)))
                               : QVariant();
    case ColStatementTimeout: return timeoutValue(a.statementTimeoutMs);
    case ColTimeZone: return a.system ? QString() : QString::fromStdString(a.sessionTimeZone);
    case ColParallelWorkers: return a.system ? QVariant() : optionalNumber(a.parallelWorkers);
    // Only the work columns get here. Without a previous snapshot the deltas are zero because
    // nothing was compared, so the cell stays empty instead of claiming 0.
    default: return m_sessions.hasDeltas ? QVariant(stat(s.delta, column)) : QVariant();
    }
}

QVariant SessionsModel::data(const QModelIndex& index, int role) const
{
    // An index kept over a reset may lie past the new last row, where at() in sessionAt() would
    // throw.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Session& s = sessionAt(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = value(s, index.column());
        // A system attachment shows no time, though its SortRole value is still the time from
        // value().
        if (index.column() == ColAttached && !s.attachment.system)
            return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC).toLocalTime().toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (index.column() == ColAttached)
            return QString();
        // Must come before the formatters: toLongLong() of a null QVariant is 0, and an attachment
        // without an idle timer would show "0 s".
        if (v.isNull())
            return QString();
        switch (index.column()) {
        case ColIdleTimeout:
        case ColIdleEndsIn: return QString::fromStdString(durationText(v.toLongLong()));
        case ColStatementTimeout: return QString::fromStdString(timeoutText(v.toLongLong()));
        default:
            // Counts and ids with the thousands separator, as the health dialog shows them; a
            // PID as the operating system writes it.
            if (isNumber(index.column()) && index.column() != ColPid)
                return numberText(v.toLongLong(), QLocale());
            return v.toString();
        }
    }
    case SortRole: {
        const QVariant v = value(s, index.column());
        // Puts an empty number below a real 0: an attachment without an idle timer (-1) sorts
        // before one with 0 s left.
        return v.isNull() && isNumber(index.column()) ? QVariant(qlonglong(-1)) : v;
    }
    case AttachmentIdRole:
        return static_cast<qlonglong>(s.attachment.id);
    case Qt::ForegroundRole:   // the server's own and this program's own stand back
        return s.attachment.system || s.attachment.own ? QVariant(QColor(Qt::darkGray)) : QVariant();
    case Qt::BackgroundRole:   // a wire without encryption stands out
        return index.column() == ColWireEncryption && s.attachment.unencryptedWire()
                   ? QVariant(levelColor(Level::Warning))
                   : QVariant();
    case Qt::TextAlignmentRole:
        return isNumber(index.column()) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole: {
        // The tip is the same in each column of the row: the SQL of its statements with a blank
        // line between two, or a null QVariant, and so no tip, when there are none.
        QStringList texts;
        for (const fb::MonStatement& st : s.statements)
            texts << QString::fromStdString(st.sqlText) + (st.sqlTextCut ? QStringLiteral(" ...") : QString());
        return texts.isEmpty() ? QVariant() : QVariant(texts.join(QStringLiteral("\n\n")));
    }
    default:
        return {};
    }
}

QVariant SessionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        switch (section) {
        case ColWireEncryption:
            return QStringLiteral("The wire encryption's plugin; none: the connection is not encrypted");
        case ColIdleTimeout: return QStringLiteral("The attachment ends after being idle this long");
        case ColIdleEndsIn: return QStringLiteral("How long until the idle timeout ends the attachment");
        case ColStatementTimeout:
            return QStringLiteral("The attachment's statements are cancelled after running this long");
        case ColTimeZone: return QStringLiteral("The session's time zone");
        case ColParallelWorkers:
            return QStringLiteral("The workers a sweep or an index build of the attachment may use");
        default: return isWork(section) ? QVariant(QStringLiteral("Since the previous snapshot")) : QVariant();
        }
    }
    // A first click on a count or on the work sorts the largest first.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole && section >= ColTransactions
        && section < ColumnCount && isNumber(section))
        return int(Qt::DescendingOrder);
    // Row headers and roles not handled above go to the base class, which numbers rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Indexed by Column, so the captions must stand in the order of the enum. The array has a
    // fixed size: a surplus caption fails to compile, but a missing one shifts those after it and
    // leaves a null pointer at the end.
    static const char* const captions[ColumnCount] = {
        "ID",         "User",         "Role",          "Kind",         "Process",
        "PID",        "Address",      "Attached",      "Transactions", "Statements",
        "Page reads", "Page writes",  "Page fetches",  "Sequential reads", "Indexed reads",
        "Back-version reads", "Wire encryption", "Compressed", "Idle timeout", "Idle ends in",
        "Statement timeout", "Time zone", "Parallel workers",
    };
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

} // namespace health
