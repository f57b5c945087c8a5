/*
 * Lays out a prepared AnalysisView as a window of tabs and offers it for export. The constructor
 * makes the actions first and then calls buildPages, which creates the pages from m_view and runs
 * again whenever the thresholds change. A grid page is a filter box over a table that reads its
 * model through a proxy, so a row on the screen has to be mapped back before it can index the
 * analysis. The GridPage members point into the current tab widget and are reset at each rebuild.
 * The CSV export takes a grid as the proxy shows it, while the HTML and text reports are made from
 * the analysis itself.
 */
#include "actions/AnalysisWindow.h"

#include "actions/AnalysisChart.h"
#include "actions/AnalysisGridModel.h"
#include "actions/AnalysisThresholdsDlg.h"
#include "actions/DatabaseWork.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/AnalysisText.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "platform/KeyStore.h"
#include "textview/IBVerboseFrm.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace actions {

namespace {

// fromStdString reads the bytes as UTF-8, so the strings of the analysis have to be in that
// encoding.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A label whose text can be selected and copied; long texts wrap.
QLabel* textLabel(const QString& text, QWidget* parent, bool wrap = true)
{
    // The text format stays on Qt's automatic detection; lblCounts and lblFinding are set to rich
    // text after the call.
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(wrap);
    return label;
}

// A coloured piece of rich text. The text is escaped here, so callers pass it plain, and both
// places are filled by one arg call, so a percent sign followed by a digit in the text is not
// taken for a place.
QString chip(const QColor& background, const QString& text)
{
    return QStringLiteral("<span style=\"background-color:%1; color:black\">&nbsp;%2&nbsp;</span>")
        .arg(background.name(), text.toHtmlEscaped());
}

// A scroll area as high as what it shows, up to 20 lines of text; beyond that it scrolls.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The widget has to be set before fit(), which reads it back through widget(), and should have
    // its layout and contents by then, since its height is measured at once.
    void setFittedWidget(QWidget* shown)
    {
        setWidget(shown);
        shown->installEventFilter(this);
        fit();
    }

protected:
    // The shown widget's own layout changed (fonts, texts): the height follows.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        // The base class must see the event too: QScrollArea watches its widget through this same
        // filter to keep the widget's size and the scroll bars right.
        return QScrollArea::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // Only another width leads to a new fit. fit() changes the height itself, which resizes
        // the area again, and answering that would only repeat the measuring.
        if (event->oldSize().width() != event->size().width())
            fit();   // wrapped lines take another height at another width
    }

private:
    // Expects a widget to be set. With a font 16 pixels high and no frame, contents of 200 pixels
    // give 200 + 0 + 8 = 208, which becomes the fixed height; contents of 500 give 508, which is
    // cut to 20 * 16 = 320, and the rest scrolls.
    void fit()
    {
        const QWidget* shown = widget();
        const int width = viewport()->width();
        // A viewport of 100 pixels or less would wrap the labels into far too many lines, so the
        // minimum height stands in until a resize brings a usable width and fits again.
        const int content = shown->hasHeightForWidth() && width > 100 ? shown->heightForWidth(width)
                                                                       : shown->minimumSizeHint().height();
        const int needed = content + 2 * frameWidth() + fontMetrics().height() / 2;
        setFixedHeight(std::min(needed, fontMetrics().height() * 20));
    }
};

} // namespace

AnalysisWindow::AnalysisWindow(AnalysisView view, QWidget* owner) : QMainWindow(owner), m_view(std::move(view))
{
    setObjectName(QStringLiteral("AnalysisWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    const analysis::Analysis& a = m_view.analysis;
    setWindowTitle(QStringLiteral("Statistics analysis - %1%2")
                       .arg(q(a.database), a.server.empty() ? QString() : QStringLiteral(" on ") + q(a.server)));

    ExportCsvCmd = new QAction(QStringLiteral("Export as &CSV\u2026"), this);
    ExportCsvCmd->setToolTip(QStringLiteral("Saves the rows of the grid shown, as sorted and filtered, as CSV"));
    SaveHtmlCmd = new QAction(QStringLiteral("Save &HTML report\u2026"), this);
    SaveHtmlCmd->setToolTip(QStringLiteral("Saves the summary, the findings, the chart and the grids as an HTML page"));
    TextReportCmd = new QAction(QStringLiteral("&Text report"), this);
    TextReportCmd->setToolTip(QStringLiteral("Opens the analysis as text in a text window, to save or print it"));
    ThresholdsCmd = new QAction(QStringLiteral("T&hresholds\u2026"), this);
    ThresholdsCmd->setToolTip(QStringLiteral("Changes the thresholds of the findings and measures this analysis again"));
    CloseCmd = new QAction(QStringLiteral("&Close"), this);
    CloseCmd->setShortcut(QKeySequence::Close);
    connect(ExportCsvCmd, &QAction::triggered, this, platform::slot(this, &AnalysisWindow::ExportCsvCmdExecute));
    connect(SaveHtmlCmd, &QAction::triggered, this, platform::slot(this, &AnalysisWindow::SaveHtmlCmdExecute));
    connect(TextReportCmd, &QAction::triggered, this, platform::slot(this, &AnalysisWindow::TextReportCmdExecute));
    connect(ThresholdsCmd, &QAction::triggered, this, platform::slot(this, &AnalysisWindow::ThresholdsCmdExecute));
    connect(CloseCmd, &QAction::triggered, this, &QWidget::close);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Analysis"));
    file->addActions({ExportCsvCmd, SaveHtmlCmd, TextReportCmd});
    file->addSeparator();
    file->addAction(ThresholdsCmd);
    file->addSeparator();
    file->addAction(CloseCmd);
    QToolBar* tools = addToolBar(QStringLiteral("Analysis"));
    tools->setObjectName(QStringLiteral("AnalysisToolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addActions({ExportCsvCmd, SaveHtmlCmd, TextReportCmd});
    tools->addSeparator();
    tools->addAction(ThresholdsCmd);

    // The actions have to exist by now: buildPages ends with updateCommands, which enables or
    // disables ExportCsvCmd.
    buildPages();
    const QFontMetrics fm = fontMetrics();
    resize(std::max(900, fm.horizontalAdvance(QLatin1Char('x')) * 150), std::max(620, fm.height() * 40));
}

AnalysisWindow::~AnalysisWindow() = default;

// Makes a new tab widget with all its pages from m_view. On a rebuild the old one stays the
// central widget until the new one is complete.
void AnalysisWindow::buildPages()
{
    // The old widgets are about to be deleted, so no pointer to them may stay behind. Changes and
    // FindingChanges are filled again only when there is a comparison; otherwise their null tables
    // tell currentGridPage to pass them over.
    Findings = Tables = Indexes = Changes = FindingChanges = GridPage{};
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->addTab(makeSummaryPage(), QStringLiteral("Summary"));
    // The numbers in the tab titles count the rows of the whole grid; they do not follow the
    // filter.
    Pages->addTab(makeGridPage(Tables, m_view.tables, QStringLiteral("Filter the tables: a name, a kind of finding\u2026")),
                  QStringLiteral("Tables (%1)").arg(m_view.tables->grid.rows.size()));
    Pages->addTab(makeGridPage(Indexes, m_view.indexes,
                               QStringLiteral("Filter the indexes: a name, a table, a kind of finding\u2026")),
                  QStringLiteral("Indexes (%1)").arg(m_view.indexes->grid.rows.size()));
    auto* chartArea = new QScrollArea(Pages);
    Chart = new AnalysisChart(m_view.bars, chartArea);
    chartArea->setWidget(Chart);
    chartArea->setWidgetResizable(true);
    chartArea->setFrameShape(QFrame::NoFrame);
    Pages->addTab(chartArea, QStringLiteral("Chart"));
    if (m_view.comparison) {
        auto* changes = new QWidget(Pages);
        auto* layout = new QVBoxLayout(changes);
        layout->addWidget(textLabel(comparisonLine(m_view), changes));
        auto* split = new QSplitter(Qt::Vertical, changes);
        split->addWidget(makeGridPage(Changes, m_view.changes, QStringLiteral("Filter the tables that changed\u2026"),
                                      QStringLiteral("No table changed its data pages or back versions.")));
        split->addWidget(makeGridPage(FindingChanges, m_view.findingChanges,
                                      QStringLiteral("Filter the new and resolved findings\u2026"),
                                      QStringLiteral("No finding is new and none was resolved.")));
        // These two grids list changes, so the findings box is hidden. It is not left out, because
        // makeGridPage creates and connects it for each grid alike. The table's parent is the
        // widget makeGridPage returned; its margins go because the layout around the splitter
        // already has its own.
        for (GridPage* page : {&Changes, &FindingChanges}) {
            page->onlyFindings->hide();
            page->table->parentWidget()->layout()->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(split, 1);
        Pages->addTab(changes, QStringLiteral("Changes"));
    }
    setCentralWidget(Pages);   // the pages before go
    // Connected only when the tabs are in: adding the first tab already changes the current index
    // and would call updateCommands with the pages half built. The direct call below sets the
    // first state instead.
    connect(Pages, &QTabWidget::currentChanged, this, &AnalysisWindow::updateCommands);
    updateCommands();

}

void AnalysisWindow::ThresholdsCmdExecute()
{
    // The dialog starts from the thresholds this analysis was measured with, which need not be the
    // ones in the key store.
    AnalysisThresholdsDlg dialog(m_view.analysis.thresholds, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const analysis::Thresholds thresholds = dialog.thresholds();
    {
        // Saved before the view changes: if this throws, the window still shows the findings with
        // the thresholds they were measured against. The block ends the store's life before the
        // pages are rebuilt.
        platform::KeyStore store;
        analysis::saveThresholds(store, thresholds);
    }
    // The new tab widget starts on its first tab, so the index is carried over the rebuild. Filter
    // texts, sorting and selection are not; they start afresh.
    const int page = Pages->currentIndex();
    m_view = remeasured(m_view, thresholds);
    buildPages();
    Pages->setCurrentIndex(page);
}

QWidget* AnalysisWindow::makeSummaryPage()
{
    const analysis::Analysis& a = m_view.analysis;
    // The figures above, the findings below them; the figures scroll in a small window.
    auto* page = new QWidget(Pages);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new FittingScrollArea(page);
    // The shown widget takes the width of the viewport, so the long labels wrap to it, and
    // FittingScrollArea measures their height for that same width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* top = new QWidget(scroll);
    auto* layout = new QVBoxLayout(top);

    // The label shows markup, so the names are escaped. takenAt counts seconds since the epoch and
    // is shown in local time.
    lblTitle = textLabel(QStringLiteral("<b>%1</b>%2, taken %3")
                             .arg(q(a.database).toHtmlEscaped(),
                                  a.server.empty() ? QString() : QStringLiteral(" on ") + q(a.server).toHtmlEscaped(),
                                  QLocale().toString(QDateTime::fromSecsSinceEpoch(a.takenAt), QLocale::ShortFormat)),
                         top);
    layout->addWidget(lblTitle);

    auto* figures = new QFormLayout;
    figures->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    figures->setHorizontalSpacing(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 2);
    // The database and the server are in the title already, and the findings get their coloured
    // counts below. The rows are recognised by the exact label, so a label changed where the
    // summary is made has to be changed here as well, or its figure shows twice.
    for (const auto& [label, value] : m_view.summary)
        if (label != "Database" && label != "Server" && label != "Findings")
            figures->addRow(q(label) + QLatin1Char(':'), textLabel(q(value), top, false));
    const analysis::FindingCounts counts = analysis::countFindings(a.findings);
    // A count of zero takes the palette's button colour, so that only findings that exist stand
    // out: with no critical finding and one warning, "0 critical" is plain and "1 warning" has the
    // warning colour.
    lblCounts = textLabel(
        chip(counts.critical ? severityBackground(analysis::Severity::Critical) : palette().color(QPalette::Button),
             QStringLiteral("%1 critical").arg(counts.critical))
            + QStringLiteral("&nbsp;&nbsp;")
            + chip(counts.warnings ? severityBackground(analysis::Severity::Warning) : palette().color(QPalette::Button),
                   QStringLiteral("%1 %2").arg(counts.warnings).arg(counts.warnings == 1 ? QStringLiteral("warning")
                                                                                         : QStringLiteral("warnings"))),
        top, false);
    lblCounts->setTextFormat(Qt::RichText);
    figures->addRow(QStringLiteral("Findings:"), lblCounts);
    QString history = comparisonLine(m_view);
    // savedAs is empty when the analysis was not kept, and then the sentence is left out. The text
    // gives the file name only; the tool tip below has the whole path.
    if (!m_view.savedAs.isEmpty())
        history += QStringLiteral("\nThis analysis is kept in the history as %1.").arg(QFileInfo(m_view.savedAs).fileName());
    lblComparison = textLabel(history, top);
    lblComparison->setToolTip(QDir::toNativeSeparators(m_view.savedAs));
    figures->addRow(QStringLiteral("History:"), lblComparison);
    layout->addLayout(figures);

    lblNotes = textLabel(m_view.notes.join(QLatin1Char('\n')), top);
    // An empty label would still take up a line and its spacing, so it is hidden when there are no
    // notes.
    lblNotes->setVisible(!m_view.notes.isEmpty());
    layout->addWidget(lblNotes);
    // Handed over only now that the labels and the layout are complete, so that the first fit
    // measures all of it.
    scroll->setFittedWidget(top);
    pageLayout->addWidget(scroll);

    // The findings, and the whole texts of the one selected: figure, threshold, advice, statement.
    auto* bottom = new QWidget(page);
    auto* lower = new QVBoxLayout(bottom);
    lower->setContentsMargins(0, 0, 0, 0);
    QWidget* findings = makeGridPage(Findings, m_view.findings, QStringLiteral("Filter the findings\u2026"),
                                     QStringLiteral("No findings: every figure is within its threshold."));
    // Each row here is itself a finding, so the box would have nothing to leave out.
    Findings.onlyFindings->hide();
    lower->addWidget(findings, 1);
    lblFinding = textLabel(QString(), bottom);
    lblFinding->setTextFormat(Qt::RichText);
    lblFinding->setContentsMargins(fontMetrics().height() / 2, 0, fontMetrics().height() / 2, fontMetrics().height() / 2);
    // Keeps room for five lines, so that moving between findings with short texts does not change
    // the height of the grid above.
    lblFinding->setMinimumHeight(fontMetrics().height() * 5);
    lblFinding->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblFinding->setVisible(!a.findings.empty());
    lower->addWidget(lblFinding);
    // The findings take the room the figures leave.
    bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    pageLayout->addWidget(bottom, 1);

    AnalysisGridProxy* proxy = Findings.proxy;
    // Connected after makeGridPage has set the model, because that is what creates the selection
    // model; a later setModel would make another one without this connection.
    connect(Findings.table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, proxy](const QModelIndex& current) {
                // The source row indexes analysis.findings, so the findings grid must keep its
                // rows in the order of that vector. With the grid sorted, the first row shown may
                // be source row 7, and findings[7] is the one to describe. When the filter leaves
                // no current row, the index is invalid and the text is cleared.
                const QModelIndex source = proxy->mapToSource(current);
                lblFinding->setText(source.isValid() ? findingDetailsHtml(m_view.analysis.findings[size_t(source.row())])
                                                     : QString());
            });
    // Comes after the connection, so that choosing the first row fills lblFinding at once. The
    // index is taken from the table's own model, the proxy, as the view requires.
    if (!a.findings.empty())
        Findings.table->setCurrentIndex(Findings.table->model()->index(0, 0));
    return page;
}

// Fills page with new widgets and returns the widget that holds them, for the caller to put into a
// tab or a splitter. The model and the proxy are children of that widget too, so the whole page
// goes when it is deleted. shown must not be null, and page must outlive the call only as a place
// for the pointers: the connections use the proxy itself.
QWidget* AnalysisWindow::makeGridPage(GridPage& page, const SharedGrid& shown, const QString& filterHint,
                                      const QString& emptyText)
{
    const analysis::Grid& grid = shown->grid;
    auto* widget = new QWidget(Pages);
    auto* layout = new QVBoxLayout(widget);
    auto* bar = new QHBoxLayout;
    page.filter = new QLineEdit(widget);
    page.filter->setPlaceholderText(filterHint);
    page.filter->setClearButtonEnabled(true);
    page.onlyFindings = new QCheckBox(QStringLiteral("Only with findings"), widget);
    bar->addWidget(page.filter, 1);
    bar->addWidget(page.onlyFindings);
    layout->addLayout(bar);

    // The parent is given explicitly because a view does not take ownership of the model it is set
    // to show.
    auto* model = new AnalysisGridModel(shown, widget);
    page.proxy = new AnalysisGridProxy(model, widget);
    page.table = new QTableView(widget);
    page.table->setModel(page.proxy);
    // The report's order until a column's title is clicked (enabling sorting sorts at once by
    // the indicator's column, which is none).
    page.table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    page.table->setSortingEnabled(true);
    page.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    page.table->setWordWrap(false);
    page.table->setAlternatingRowColors(false);
    page.table->verticalHeader()->hide();
    page.table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    page.table->horizontalHeader()->setHighlightSections(false);
    page.table->horizontalHeader()->setStretchLastSection(true);
    // Columns as wide as their titles and figures; the widest texts (advice) are cut to a third
    // of the window and shown whole in the tool tip. Only the longest text of each column is
    // measured, so a grid of thousands of rows opens at once.
    const QFontMetrics fm = page.table->fontMetrics();
    const QFontMetrics header = page.table->horizontalHeader()->fontMetrics();
    // longestTexts has to hold one entry for each column. With an x 8 pixels wide and a font 16
    // high, a title of 60 pixels needs 60 + 32 = 92 and a longest text of 700 needs 716; the
    // larger, 716, is cut to 60 * 8 = 480. The last column stretches to the edge whatever is set
    // here.
    for (size_t c = 0; c < grid.columns.size(); ++c) {
        const int width = std::max(header.horizontalAdvance(q(grid.columns[c].title)) + fm.height() * 2,
                                   fm.horizontalAdvance(shown->longestTexts[c]) + fm.height());
        page.table->setColumnWidth(int(c), std::min(width, fm.horizontalAdvance(QLatin1Char('x')) * 60));
    }
    layout->addWidget(page.table, 1);
    // Tables and Indexes pass no emptyText, so without rows they still show their column titles.
    // The hidden widgets are kept, since the code after this and the callers go on using them
    // through page.
    if (grid.rows.empty() && !emptyText.isEmpty()) {
        // Nothing to sort or filter: the sentence says so instead.
        page.filter->hide();
        page.onlyFindings->hide();
        page.table->hide();
        auto* empty = textLabel(emptyText, widget);
        empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(empty, 1);
    }

    AnalysisGridProxy* proxy = page.proxy;
    connect(page.filter, &QLineEdit::textChanged, proxy, &AnalysisGridProxy::setSearchText);
    connect(page.onlyFindings, &QCheckBox::toggled, proxy, &AnalysisGridProxy::setOnlyFindings);
    return widget;
}

AnalysisWindow::GridPage* AnalysisWindow::currentGridPage()
{
    // Of two grids on a page, the one that had the focus last.
    GridPage* found = nullptr;
    // The first grid on the current tab is taken, and a later one replaces it only when its table
    // or filter box has the focus. On the Changes tab this gives Changes unless the focus is in
    // FindingChanges. Pages not built have a null table and are skipped.
    for (GridPage* page : {&Findings, &Tables, &Indexes, &Changes, &FindingChanges})
        if (page->table && Pages->currentWidget() && Pages->currentWidget()->isAncestorOf(page->table)
            && (!found || page->table->hasFocus() || page->filter->hasFocus()))
            found = page;
    return found;
    return nullptr;
}

void AnalysisWindow::updateCommands()
{
    // The Chart tab has no grid, so the CSV export is off there; the two reports cover the whole
    // analysis and stay enabled on each tab.
    ExportCsvCmd->setEnabled(currentGridPage() != nullptr);
}

// The start of the file names offered for saving: the database's name without folder and last
// extension, then the local time of the analysis to the minute.
QString AnalysisWindow::baseFileName() const
{
    // The path may come from a server on another system, and QFileInfo splits at a backslash only
    // on Windows, so backslashes become slashes first. C:\data\stock.v2.fdb gives stock.v2, since
    // only the last extension goes. A path that ends in a slash leaves nothing, and "database"
    // takes its place.
    QString database = QFileInfo(q(m_view.analysis.database).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
    if (database.isEmpty())
        database = QStringLiteral("database");
    return database + QLatin1Char('-')
        + QDateTime::fromSecsSinceEpoch(m_view.analysis.takenAt).toString(QStringLiteral("yyyyMMdd-HHmm"));
}

void AnalysisWindow::ExportCsvCmdExecute()
{
    GridPage* page = currentGridPage();
    // The action is disabled without a grid, but this method is public and can be called directly,
    // so it checks for itself.
    if (!page)
        return;
    // page points at one of the window's own five members, so comparing addresses tells which grid
    // it is.
    const QString part = page == &Findings ? QStringLiteral("findings")
        : page == &Tables                  ? QStringLiteral("tables")
        : page == &Indexes                 ? QStringLiteral("indexes")
        : page == &Changes                 ? QStringLiteral("changes")
                                           : QStringLiteral("finding-changes");
    const QString name = platform::dialogs().saveFileName(this, QStringLiteral("Export as CSV"),
                                                          baseFileName() + QLatin1Char('-') + part + QStringLiteral(".csv"),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (name.isEmpty())
        return;
    // The grid comes from the proxy and not from m_view, so the file has the rows as sorted and
    // filtered on the screen.
    platform::writeFileAtomically(name, QByteArray::fromStdString(analysis::toCsv(page->proxy->shownGrid())));
}

void AnalysisWindow::SaveHtmlCmdExecute()
{
    const QString name = platform::dialogs().saveFileName(this, QStringLiteral("Save HTML report"),
                                                          baseFileName() + QStringLiteral(".html"),
                                                          QStringLiteral("HTML Documents (*.htm *.html);;All files (*)"));
    if (name.isEmpty())
        return;
    // A null pointer stands for no comparison. Otherwise it points into m_view and is good only
    // until m_view is assigned again, so it must not be kept beyond this call. Filters and sorting
    // have no effect on the page written.
    const analysis::Comparison* comparison = m_view.comparison ? &*m_view.comparison : nullptr;
    platform::writeFileAtomically(name, QByteArray::fromStdString(analysis::analysisHtml(m_view.analysis, comparison)));
}

void AnalysisWindow::TextReportCmdExecute()
{
    const analysis::Comparison* comparison = m_view.comparison ? &*m_view.comparison : nullptr;
    auto* window = new TfrmVerbose(this);
    window->setSubject(QStringLiteral("%1: Statistics analysis of %2")
                           .arg(databaseDisplayName(q(m_view.analysis.database)),
                                QLocale().toString(QDateTime::fromSecsSinceEpoch(m_view.analysis.takenAt),
                                                   QLocale::ShortFormat)));
    window->showPlainText();
    // The text is made here from the present view; a report already open stays as it is when the
    // thresholds change later.
    window->lines().SetText(q(analysis::analysisText(m_view.analysis, comparison)));
    window->show();
}

} // namespace actions
