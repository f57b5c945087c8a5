#include "actions/TraceModels.h"

#include <QColor>
#include <QLocale>

#include <algorithm>
#include <iterator>

namespace actions {

namespace {

// How much of a statement a cell folds and shows: the view elides it long before.
constexpr size_t CellBytes = 2000;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString number(int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

// "13:49:30.7620" of the server's "2027-01-04T13:49:30.7620".
QString timeOfDay(const std::string& time)
{
    const size_t t = time.find('T');
    return text(t == std::string::npos ? time : time.substr(t + 1));
}

// "isql-fb (4711)" of the client's program and PID.
QString clientText(const trace::TraceAttachment& a)
{
    const size_t slash = a.process.find_last_of("/\\");
    QString client = text(slash == std::string::npos ? a.process : a.process.substr(slash + 1));
    if (a.processId)
        client += (client.isEmpty() ? QStringLiteral("PID %1") : QStringLiteral(" (%1)")).arg(a.processId);
    return client;
}

QVariant rightAligned() { return int(Qt::AlignRight | Qt::AlignVCenter); }

} // namespace

QString oneLineStatement(const std::string& sql)
{
    size_t end = std::min(sql.size(), CellBytes);
    // Never in the middle of a character.
    while (end < sql.size() && end > 0 && (static_cast<unsigned char>(sql[end]) & 0xC0) == 0x80)
        --end;
    const std::string folded = trace::normalisedStatement(std::string_view(sql).substr(0, end));
    return end < sql.size() ? text(folded) + QStringLiteral(" \u2026") : text(folded);
}

// ---- TraceEventsModel --------------------------------------------------------------------

TraceEventsModel::TraceEventsModel(size_t cap, QObject* parent) : QAbstractTableModel(parent), m_events(cap) {}

void TraceEventsModel::addBatch(std::vector<trace::TraceEvent> events, uint64_t droppedBefore)
{
    m_droppedBefore += droppedBefore;
    if (events.empty())
        return;
    const size_t cap = m_events.cap();
    const size_t shown = m_events.size();
    if (events.size() >= cap) {
        // The batch alone fills the list: what it had goes, and the batch's oldest with it.
        const size_t beyond = events.size() - cap;
        m_droppedBefore += beyond;
        beginResetModel();
        for (auto it = events.begin() + static_cast<std::ptrdiff_t>(beyond); it != events.end(); ++it)
            m_events.add(std::move(*it));
        endResetModel();
        return;
    }
    // The oldest rows that make room leave the bottom first, then the batch comes in at the top.
    const size_t overflow = shown + events.size() > cap ? shown + events.size() - cap : 0;
    if (overflow > 0) {
        beginRemoveRows({}, static_cast<int>(shown - overflow), static_cast<int>(shown - 1));
        m_hidden = overflow;
        endRemoveRows();
    }
    beginInsertRows({}, 0, static_cast<int>(events.size() - 1));
    for (trace::TraceEvent& e : events)
        m_events.add(std::move(e));
    m_hidden = 0;
    endInsertRows();
}

void TraceEventsModel::clear()
{
    beginResetModel();
    m_events.clear();
    m_droppedBefore = 0;
    m_hidden = 0;
    endResetModel();
}

int TraceEventsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_events.size() - m_hidden);
}

int TraceEventsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TraceEventsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const trace::TraceEvent& e = eventAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColTime: return timeOfDay(e.time);
        case ColElapsed: return number(e.elapsedMs);
        case ColUser: return text(e.attachment.user);
        case ColAttachment: return number(e.attachment.id);
        case ColClient: return clientText(e.attachment);
        case ColReads: return number(e.reads);
        case ColFetches: return number(e.fetches);
        case ColStatement: return oneLineStatement(e.sql);
        default: return {};
        }
    case Qt::ToolTipRole: {
        QString tip = QStringLiteral("%1, %2 ms%3\nAttachment %4 of %5 (%6)")
                          .arg(text(e.time), number(e.elapsedMs), e.failed ? QStringLiteral(", failed") : QString(),
                               number(e.attachment.id), text(e.attachment.user),
                               text(e.attachment.address.empty() ? e.attachment.protocol : e.attachment.address));
        tip += QStringLiteral("\n%1 records fetched, %2 reads, %3 writes, %4 fetches")
                   .arg(number(e.recordsFetched), number(e.reads), number(e.writes), number(e.fetches));
        return tip;
    }
    case Qt::ForegroundRole:   // a statement that ended with an error
        return e.failed ? QVariant(QColor(0xb0, 0, 0)) : QVariant();
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case ColElapsed:
        case ColAttachment:
        case ColReads:
        case ColFetches: return rightAligned();
        default: return {};
        }
    default:
        return {};
    }
}

QVariant TraceEventsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == ColTime)
        return QStringLiteral("When the statement finished, in the server's time");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[ColumnCount] = {"Finished", "ms",      "User",     "Attachment",
                                                      "Client",   "Reads",   "Fetches",  "Statement"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

// ---- TraceGroupsModel --------------------------------------------------------------------

TraceGroupsModel::TraceGroupsModel(QObject* parent) : QAbstractTableModel(parent) {}

void TraceGroupsModel::setGroups(std::vector<trace::StatementGroup> groups)
{
    int firstChanged = -1;
    int lastChanged = -1;
    std::vector<trace::StatementGroup> added;
    for (trace::StatementGroup& g : groups) {
        const auto known = m_rows.find(g.text);
        if (known == m_rows.end()) {
            added.push_back(std::move(g));
            continue;
        }
        trace::StatementGroup& row = m_groups[known->second];
        if (row.count == g.count)
            continue;   // no run since: the same figures
        row = std::move(g);
        const int r = static_cast<int>(known->second);
        firstChanged = firstChanged < 0 ? r : std::min(firstChanged, r);
        lastChanged = std::max(lastChanged, r);
    }
    if (firstChanged >= 0)
        emit dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
    if (added.empty())
        return;
    const size_t first = m_groups.size();
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + added.size() - 1));
    for (trace::StatementGroup& g : added) {
        m_rows.emplace(g.text, m_groups.size());
        m_groups.push_back(std::move(g));
    }
    endInsertRows();
}

void TraceGroupsModel::clear()
{
    beginResetModel();
    m_groups.clear();
    m_rows.clear();
    endResetModel();
}

int TraceGroupsModel::rowOf(const std::string& text) const
{
    const auto found = m_rows.find(text);
    return found == m_rows.end() ? -1 : static_cast<int>(found->second);
}

int TraceGroupsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
}

int TraceGroupsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TraceGroupsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const trace::StatementGroup& g = groupAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColCount: return number(static_cast<int64_t>(g.count));
        case ColTotal: return number(g.totalMs);
        case ColMean: return QLocale().toString(g.meanMs, 'f', 1);
        case ColMax: return number(g.maxMs);
        case ColP95: return number(g.p95Ms);
        case ColReads: return number(g.totalReads);
        case ColFetches: return number(g.totalFetches);
        case ColStatement: return oneLineStatement(g.text);
        default: return {};
        }
    case SortRole:
        switch (index.column()) {
        case ColCount: return static_cast<qulonglong>(g.count);
        case ColTotal: return static_cast<qlonglong>(g.totalMs);
        case ColMean: return g.meanMs;
        case ColMax: return static_cast<qlonglong>(g.maxMs);
        case ColP95: return static_cast<qlonglong>(g.p95Ms);
        case ColReads: return static_cast<qlonglong>(g.totalReads);
        case ColFetches: return static_cast<qlonglong>(g.totalFetches);
        case ColStatement: return text(g.text);
        default: return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == ColCount && g.failed > 0)
            return QStringLiteral("%1 of them ended with an error").arg(number(static_cast<int64_t>(g.failed)));
        return QStringLiteral("Double-click for the whole statement, its plan and its slowest run");
    case Qt::ForegroundRole:   // every run ended with an error
        return g.failed == g.count ? QVariant(QColor(0xb0, 0, 0)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == ColStatement ? QVariant() : rightAligned();
    default:
        return {};
    }
}

QVariant TraceGroupsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A first click on a figure sorts the largest first.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole && section >= 0 && section < ColStatement)
        return int(Qt::DescendingOrder);
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section >= 0 && section < ColumnCount) {
        static const char* const tips[ColumnCount] = {
            "How often the statement ran",
            "The time of all its runs, in milliseconds",
            "The mean time of a run, in milliseconds",
            "The slowest run, in milliseconds",
            "95 of 100 runs took at most this many milliseconds",
            "Pages read from disk by all its runs",
            "Pages fetched from the cache by all its runs",
            "The statement, blanks and line breaks folded (literals are compared as written)",
        };
        return QString::fromLatin1(tips[section]);
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[ColumnCount] = {"Count", "Total ms", "Mean ms", "Max ms",
                                                      "P95 ms", "Reads", "Fetches", "Statement"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

} // namespace actions
