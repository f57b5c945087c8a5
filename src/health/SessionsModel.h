#pragma once

#include "health/Sessions.h"

#include <QAbstractTableModel>

// The sessions of a database as a table for a view: one row per attachment, with its
// transactions and statements counted and the work of the last interval in the delta
// columns; the server's own and this program's own attachment in grey. Sort through a
// QSortFilterProxyModel with sortRole() = SortRole: numbers sort as numbers, times as times.
namespace health {

class SessionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColId,
        ColUser,
        ColRole,
        ColKind,           // "system" for the server's own, "this program" for Vigilo's own
        ColProcess,
        ColPid,
        ColAddress,
        ColAttached,       // local time
        ColTransactions,   // open transactions
        ColStatements,     // running statements and open cursors
        ColPageReads,      // this and the columns after it: the work since the previous snapshot
        ColPageWrites,
        ColPageFetches,
        ColSequentialReads,
        ColIndexedReads,
        ColBackVersionReads,
        // Firebird 4.0 and later (hasColumn tells which the server has)
        ColWireEncryption,   // the plugin, "none" for a wire without encryption
        ColWireCompression,
        ColIdleTimeout,
        ColIdleEndsIn,       // how long until the idle timeout ends it, while it is idle
        ColStatementTimeout, // the attachment's
        // Firebird 5.0
        ColTimeZone,
        ColParallelWorkers,
        ColumnCount
    };
    enum Role {
        SortRole = Qt::UserRole,    // the cell's value for sorting
        AttachmentIdRole,           // the row's attachment id (any column)
    };

    explicit SessionsModel(QObject* parent = nullptr);

    // Shows new sessions (a reset of the model: a view keeps its selection by rowOf()).
    void setSessions(Sessions sessions);
    const Sessions& sessions() const { return m_sessions; }

    // Whether the server of the sessions shown has the column's data: the columns of
    // Firebird 4 and 5 are left out of a view of an older server's sessions.
    bool hasColumn(int column) const;

    // The row of an attachment, -1 when it is not shown.
    int rowOf(int64_t attachmentId) const;
    const Session& sessionAt(int row) const { return m_sessions.sessions.at(static_cast<size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant value(const Session& s, int column) const;   // the cell's sort value

    Sessions m_sessions;
};

} // namespace health
