#pragma once

#include "actions/AnalysisView.h"
#include "analysis/AnalysisTables.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <memory>

namespace actions {

// A grid of the analysis as an item model: the cells as the window shows them, numbers
// aligned to the right, each row's background the colour of its most severe finding.
class AnalysisGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    AnalysisGridModel(SharedGrid grid, QObject* parent = nullptr);

    const analysis::Grid& grid() const { return m_shown->grid; }
    const SharedGrid& shown() const { return m_shown; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    SharedGrid m_shown;
};

// Sorts a grid by the cells' own order (numbers by value, empty cells first) and filters it
// with a GridSearch.
class AnalysisGridProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit AnalysisGridProxy(AnalysisGridModel* source, QObject* parent = nullptr);

    void setSearchText(const QString& text);
    void setOnlyFindings(bool only);

    // The rows as shown (sorted and filtered), as a grid of their own: what CSV exports.
    analysis::Grid shownGrid() const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    AnalysisGridModel* m_source;
    GridSearch m_search;
};

} // namespace actions
