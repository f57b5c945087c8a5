#pragma once

#include "trace/Aggregate.h"
#include "trace/RecentEvents.h"
#include "trace/TraceEvent.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// What the trace window shows, as tables for its views: the newest events of a trace and the
// statements grouped by text. No widgets, no server.
namespace actions {

// The newest events, newest first, at most the cap of trace::RecentEvents: what came beyond
// it is dropped from the bottom and counted. Events come in batches; each batch costs the
// view the rows it adds and the rows it drops, never more than the cap.
class TraceEventsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColTime,         // the server's time of day, as it wrote it
        ColElapsed,      // ms
        ColUser,
        ColAttachment,
        ColClient,       // the client's program and its PID
        ColReads,
        ColFetches,
        ColStatement,    // folded into one line
        ColumnCount
    };

    explicit TraceEventsModel(size_t cap = trace::RecentEventsCap, QObject* parent = nullptr);

    // Adds a batch, oldest first; `droppedBefore` events older than the batch's first never
    // came here (dropped on the way) and are counted as dropped.
    void addBatch(std::vector<trace::TraceEvent> events, uint64_t droppedBefore = 0);
    void clear();

    // Counted from the newest, as the rows are.
    const trace::TraceEvent& eventAt(int row) const { return m_events.newest(static_cast<size_t>(row)); }
    uint64_t dropped() const { return m_events.dropped() + m_droppedBefore; }
    uint64_t total() const { return m_events.total() + m_droppedBefore; }
    size_t cap() const { return m_events.cap(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    trace::RecentEvents m_events;
    uint64_t m_droppedBefore = 0;
    size_t m_hidden = 0;   // rows at the bottom already told to the view as removed
};

// The statement groups of a trace's aggregate, one row each in the order they first came (a
// view sorts through a QSortFilterProxyModel with sortRole() = SortRole). New figures replace
// the old ones in place, so that a sorted view keeps its selection and the rows stay put
// while the figures change.
class TraceGroupsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColCount,
        ColTotal,      // ms
        ColMean,
        ColMax,
        ColP95,
        ColReads,
        ColFetches,
        ColStatement,
        ColumnCount
    };
    enum Role {
        SortRole = Qt::UserRole,   // numbers as numbers, the statement as its text
    };

    explicit TraceGroupsModel(QObject* parent = nullptr);

    // Groups of the aggregate as they stand now: new ones are added, known ones replaced
    // (those not given stay as they were).
    void setGroups(std::vector<trace::StatementGroup> groups);
    void clear();

    const trace::StatementGroup& groupAt(int row) const { return m_groups.at(static_cast<size_t>(row)); }
    // The row of a normalised statement text, -1 when there is none.
    int rowOf(const std::string& text) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<trace::StatementGroup> m_groups;
    std::unordered_map<std::string, size_t> m_rows;
};

// A statement's text in one line for a table's cell: its first characters, folded as the
// aggregate folds them.
QString oneLineStatement(const std::string& sql);

} // namespace actions
