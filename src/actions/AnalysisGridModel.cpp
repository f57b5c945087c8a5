/*
 * Serves a prepared, shared grid to Qt's item views and puts sorting and filtering on top of it.
 * The model's row and column numbers are direct indexes into the grid, and the proxy's search
 * reads the same shared grid by those source rows. A changed search or findings switch makes the
 * proxy filter again, and shownGrid turns what is left, in displayed order, back into a plain
 * grid.
 */
#include "actions/AnalysisGridModel.h"

#include <QBrush>

namespace actions {

AnalysisGridModel::AnalysisGridModel(SharedGrid grid, QObject* parent)
    : QAbstractTableModel(parent), m_shown(std::move(grid))
{
}

// A valid parent is a cell, and cells of a table have no children, hence 0 here and in
// columnCount.
int AnalysisGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(grid().rows.size());
}

int AnalysisGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(grid().columns.size());
}

QVariant AnalysisGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const size_t row = size_t(index.row()), column = size_t(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellDisplayText(grid().rows[row][column]);
    case Qt::ToolTipRole: {
        // Long texts (advice, figures) are cut by their column; the tool tip shows them whole.
        const QString text = cellDisplayText(grid().rows[row][column]);
        // Numbers and texts under 30 characters get no tool tip.
        return grid().columns[column].numeric || text.size() < 30 ? QVariant() : QVariant(text);
    }
    case Qt::TextAlignmentRole:
        return grid().columns[column].numeric ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // An invalid colour means the row has no finding, and the view then keeps its normal
        // background.
        if (const QColor c = severityBackground(grid().severities[row]); c.isValid())
            return QBrush(c);
        return {};
    case Qt::ForegroundRole:
        // Dark text on the light severity colours, whatever the palette.
        return grid().severities[row] ? QVariant(QBrush(Qt::black)) : QVariant();
    default:
        return {};
    }
}

QVariant AnalysisGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and sections out of range are left to Qt's default, which numbers them from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromStdString(grid().columns[size_t(section)].title);
    return {};
}

// The source is kept as a plain pointer and must outlive the proxy's use of it; the search shares
// ownership of the grid.
AnalysisGridProxy::AnalysisGridProxy(AnalysisGridModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source), m_search(source->shown())
{
    setSourceModel(source);
}

void AnalysisGridProxy::setSearchText(const QString& text)
{
    m_search.setText(text);
    // The proxy remembers which rows it accepted, so it has to be told after the search has
    // changed.
    invalidateRowsFilter();
}

void AnalysisGridProxy::setOnlyFindings(bool only)
{
    m_search.setOnlyFindings(only);
    invalidateRowsFilter();
}

analysis::Grid AnalysisGridProxy::shownGrid() const
{
    const analysis::Grid& all = m_source->grid();
    analysis::Grid shown;
    shown.columns = all.columns;
    for (int r = 0; r < rowCount(); ++r) {
        // Proxy rows are mapped back to the source before copying. Rows and severities are
        // appended together, since they are matched by position.
        const size_t source = size_t(mapToSource(index(r, 0)).row());
        shown.rows.push_back(all.rows[source]);
        shown.severities.push_back(all.severities[source]);
    }
    return shown;
}

// Both indexes are the source's. Comparing the cells rather than their text puts 9 before 10,
// which as text would come after it.
bool AnalysisGridProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const analysis::Grid& g = m_source->grid();
    return analysis::lessThan(g.rows[size_t(left.row())][size_t(left.column())],
                              g.rows[size_t(right.row())][size_t(right.column())]);
}

bool AnalysisGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return m_search.matches(size_t(sourceRow));
}

} // namespace actions
