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

bool isNumber(int column)
{
    return column == SessionsModel::ColId || column == SessionsModel::ColPid
           || column >= SessionsModel::ColTransactions;
}

} // namespace

SessionsModel::SessionsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SessionsModel::setSessions(Sessions sessions)
{
    beginResetModel();
    m_sessions = std::move(sessions);
    endResetModel();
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
    return parent.isValid() ? 0 : static_cast<int>(m_sessions.sessions.size());
}

int SessionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SessionsModel::value(const Session& s, int column) const
{
    const fb::MonAttachment& a = s.attachment;
    switch (column) {
    case ColId: return static_cast<qlonglong>(a.id);
    case ColUser: return QString::fromStdString(a.user);
    case ColRole: return QString::fromStdString(a.role);
    case ColKind: return a.system ? QStringLiteral("system") : a.own ? QStringLiteral("this program") : QString();
    case ColProcess: return QString::fromStdString(a.remoteProcess);
    case ColPid: return a.remotePid ? QVariant(static_cast<qlonglong>(*a.remotePid)) : QVariant();
    case ColAddress: return QString::fromStdString(a.remoteAddress);
    case ColAttached: return static_cast<qlonglong>(m_sessions.snapshot.toUtcMs(a.attachedAt));
    case ColTransactions: return static_cast<qlonglong>(s.transactions.size());
    case ColStatements: return static_cast<qlonglong>(s.statements.size());
    default: return m_sessions.hasDeltas ? QVariant(stat(s.delta, column)) : QVariant();
    }
}

QVariant SessionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Session& s = sessionAt(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = value(s, index.column());
        if (index.column() == ColAttached && !s.attachment.system)
            return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC).toLocalTime().toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (index.column() == ColAttached)
            return QString();
        if (v.isNull())
            return QString();
        // Counts and ids with the thousands separator, as the health dialog shows them; a PID
        // as the operating system writes it.
        if (isNumber(index.column()) && index.column() != ColPid)
            return numberText(v.toLongLong(), QLocale());
        return v.toString();
    }
    case SortRole: {
        const QVariant v = value(s, index.column());
        return v.isNull() && isNumber(index.column()) ? QVariant(qlonglong(-1)) : v;
    }
    case AttachmentIdRole:
        return static_cast<qlonglong>(s.attachment.id);
    case Qt::ForegroundRole:   // the server's own and this program's own stand back
        return s.attachment.system || s.attachment.own ? QVariant(QColor(Qt::darkGray)) : QVariant();
    case Qt::TextAlignmentRole:
        return isNumber(index.column()) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole: {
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
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section >= ColPageReads && section < ColumnCount)
        return QStringLiteral("Since the previous snapshot");
    // A first click on a count or on the work sorts the largest first.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole && section >= ColTransactions
        && section < ColumnCount)
        return int(Qt::DescendingOrder);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[ColumnCount] = {
        "ID",         "User",         "Role",          "Kind",         "Process",
        "PID",        "Address",      "Attached",      "Transactions", "Statements",
        "Page reads", "Page writes",  "Page fetches",  "Sequential reads", "Indexed reads",
        "Back-version reads",
    };
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

} // namespace health
