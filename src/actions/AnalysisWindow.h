#pragma once

#include "actions/AnalysisView.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;

namespace actions {

class AnalysisChart;
class AnalysisGridProxy;

// The statistics analysis of one database: a summary (counters, sizes, the findings by
// severity, what changed since the analysis before), the tables and the indexes as grids
// that sort by any column and filter by a text, the chart of the largest tables, and what
// changed per table; its thresholds can be changed. Exports each grid as CSV and the whole as an HTML report, and opens
// the text report in a text window to save or print it. Deletes itself when closed.
class AnalysisWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit AnalysisWindow(AnalysisView view, QWidget* owner = nullptr);
    ~AnalysisWindow() override;

    const AnalysisView& view() const { return m_view; }

    // One page of a grid: its filter box, "only with findings" and the grid.
    struct GridPage {
        QLineEdit* filter = nullptr;
        QCheckBox* onlyFindings = nullptr;
        QTableView* table = nullptr;
        AnalysisGridProxy* proxy = nullptr;
    };

    QTabWidget* Pages = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblCounts = nullptr;
    QLabel* lblComparison = nullptr;
    QLabel* lblNotes = nullptr;
    QLabel* lblFinding = nullptr;   // the finding selected on the summary, whole
    GridPage Findings, Tables, Indexes, Changes, FindingChanges;
    AnalysisChart* Chart = nullptr;

    QAction* ExportCsvCmd = nullptr;
    QAction* SaveHtmlCmd = nullptr;
    QAction* TextReportCmd = nullptr;
    QAction* ThresholdsCmd = nullptr;
    QAction* CloseCmd = nullptr;

    // The grid page on the tab shown, or nullptr (summary without findings, chart).
    GridPage* currentGridPage();

    void ExportCsvCmdExecute();
    void SaveHtmlCmdExecute();
    void TextReportCmdExecute();
    // Changes the thresholds (kept in the key store for the next analyses) and shows the
    // findings measured against them.
    void ThresholdsCmdExecute();

private:
    void buildPages();
    QWidget* makeSummaryPage();
    // A grid page; an empty grid shows emptyText in its place when one is given.
    QWidget* makeGridPage(GridPage& page, const SharedGrid& grid, const QString& filterHint,
                          const QString& emptyText = {});
    QString baseFileName() const;
    void updateCommands();

    AnalysisView m_view;
};

} // namespace actions
