// The statistics analysis window as real widgets: grids that sort by the figures' values and
// filter by words, rows coloured by their most severe finding as they reach the screen, the
// exports, and the history it compares with and keeps the analysis in.
#include "actions/AnalysisChart.h"
#include "actions/AnalysisGridModel.h"
#include "actions/AnalysisThresholdsDlg.h"
#include "actions/AnalysisView.h"
#include "actions/AnalysisWindow.h"
#include "analysis/AnalysisHistory.h"
#include "analysis/AnalysisSettings.h"
#include "platform/AtomicFile.h"
#include "platform/KeyStore.h"
#include "support/Program.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "textview/IBVerboseFrm.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using actions::AnalysisWindow;
using analysis::Severity;

namespace {

// Each figure is optional because a report may lack it. An empty value is kept apart from 0: t_10
// has 0 back versions, a_x has none stated, and the two must sort and show differently.
analysis::TableStats table(const std::string& name, std::optional<int64_t> pages, std::optional<double> fill,
                           std::optional<int64_t> records, std::optional<int64_t> versions, std::optional<int64_t> chain)
{
    // Members not set here keep their defaults, which is why the exported row of t_150 has empty
    // fields for fragments and average record length and 0 for indexes.
    analysis::TableStats t;
    t.name = name;
    t.dataPages = pages;
    t.averageFill = fill;
    t.records = records;
    t.versions = versions;
    t.maxVersions = chain;
    return t;
}

// Four tables whose names and figures sort differently as text and as numbers:
//   T_9    back versions (a chain of 25);   t_150  back versions and low fill;
//   t_10   no finding;                      a_x    no figures at all.
// The header's transaction gap is critical.
analysis::Analysis sample(int64_t t150Pages = 150, int64_t t150Versions = 5000)
{
    // The two parameters let a second analysis differ from the first in t_150 alone, so that a
    // comparison has exactly one changed table to report.
    analysis::Analysis a;
    a.server = "localhost/3050";
    a.database = "/data/shop.fdb";
    // A fixed time, in seconds since the epoch, not the clock's: the history test builds a file
    // name from it and places other analyses 1800 and 3600 seconds later.
    a.takenAt = 1780000000;
    a.source = "service";
    a.storedSelectivityRead = true;
    a.report.complete = true;
    a.report.hasRecordVersions = true;
    a.report.header.pageSize = 8192;
    // With the next transaction at 300000, the gap is 299,999 to the oldest transaction and
    // 299,990 to the oldest active one. This gives the one critical finding, which belongs to the
    // database and not to a table.
    a.report.header.oldestTransaction = 1;
    a.report.header.oldestActive = 10;
    a.report.header.oldestSnapshot = 10;
    a.report.header.nextTransaction = 300000;
    a.report.tables = {table("T_9", 9, 7.25, 500, 300, 25), table("t_10", 10, 50.5, 2000, 0, 0),
                       table("t_150", t150Pages, 30, 20000, t150Versions, 3), table("a_x", {}, {}, {}, {}, {})};
    // Runs last because the findings are worked out from the header and the tables filled in
    // above. It stores them in the analysis itself, where the window reads them.
    analysis::computeFindings(a);
    return a;
}

// The first column's texts as the grid shows them, top to bottom.
QStringList shownNames(const QTableView* view)
{
    // Reads the model attached to the view, so the rows come back sorted and filtered as on the
    // screen and not in the order of the report.
    QStringList names;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        names << view->model()->index(r, 0).data().toString();
    return names;
}

// Looks a column up by its title, so the tests do not depend on the position of a column in the
// grid.
int columnNamed(const QTableView* view, const QString& title)
{
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    // The function returns a value, so a fatal ASSERT cannot be used here. The test framework
    // reports the exception as a failure of the running test, and no caller goes on with an
    // invalid column.
    throw std::runtime_error("no column " + title.toStdString());
}

// Sorts as a user does, with a real click on the header. Which direction the first click gives is
// left open, so callers read the sort indicator afterwards.
void clickHeader(QTableView* view, int column)
{
    QHeaderView* header = view->horizontalHeader();
    // Aims at the middle of the section, because a press near its edge would grab the resize
    // handle instead of sorting. The viewport position already takes horizontal scrolling into
    // account.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// The colour on the screen at the right end of a row's first cell (its text is at the left).
QColor shownColour(QTableView* view, int row)
{
    // The row has to be in the visible part of a laid out grid, since the colour is taken from a
    // picture of the viewport. The point lies 3 pixels inside the right edge, clear of the cell's
    // border.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    return view->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
}

// Holds a window together with the scripted answers to its dialogs. The answers are declared
// first, so they are in place before the window is built and outlive it.
struct ShownWindow {
    testsupport::ScriptedDialogs dialogs;
    // The pointer turns null by itself when the window is deleted elsewhere, for example on
    // closing, so the destructor does not delete it twice.
    QPointer<AnalysisWindow> window;
    explicit ShownWindow(actions::AnalysisView view)
        : window(new AnalysisWindow(std::move(view)))
    {
        window->show();
        // Clicks and colour checks need a window that is laid out and drawn, so the constructor
        // waits for that. EXPECT is used because a fatal ASSERT cannot return from a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The body of a destructor runs before the members are destroyed, so the window goes while the
    // scripted dialogs still exist.
    ~ShownWindow() { delete window; }
};

} // namespace

// Clicks each header twice and compares the whole order of the rows after each click. The expected
// lists are written ascending and turned round when the grid sorts descending.
TEST(AnalysisWindow, GridsSortByTheFiguresValuesBothWays)
{
    ShownWindow shown(actions::makeView(sample()));
    QTableView* view = shown.window->Tables.table;
    EXPECT_EQ(shownNames(view), (QStringList{"T_9", "t_10", "t_150", "a_x"})) << "the report's order at first";

    struct Case {
        const char* column;
        QStringList ascending;
    };
    // Each list names all four tables. For back versions, the empty a_x comes before the 0 of
    // t_10, then 300 and 5000. By bytes, "T" comes before "a" and "a" before "t", and t_10 before
    // t_150 because "0" is less than "5".
    const Case cases[] = {
        {"Data pages", {"a_x", "T_9", "t_10", "t_150"}},   // empty first; 9 < 10 < 150, not as text
        {"Fill %", {"a_x", "T_9", "t_150", "t_10"}},       // 7.25 < 30 < 50.5
        {"Back versions", {"a_x", "t_10", "T_9", "t_150"}},
        {"Table", {"T_9", "a_x", "t_10", "t_150"}},        // names by their bytes
        {"Findings", {"t_10", "a_x", "T_9", "t_150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const int column = columnNamed(view, QString::fromLatin1(c.column));
        clickHeader(view, column);
        // Read after the click and kept for two uses: it decides whether the expected list is
        // reversed, and the second click must give the other order.
        const Qt::SortOrder first = view->horizontalHeader()->sortIndicatorOrder();
        QStringList expected = c.ascending;
        if (first == Qt::DescendingOrder)
            std::reverse(expected.begin(), expected.end());
        // Only the two tables with findings are compared. Ascending they are the last two, so
        // mid(2, 2) gives T_9, t_150; descending they are the first two, so mid(0, 2) gives t_150,
        // T_9.
        if (QString::fromLatin1(c.column) == QStringLiteral("Findings")) {
            // t_10 and a_x have no finding: their order among themselves is not the test's.
            EXPECT_EQ(shownNames(view).mid(first == Qt::AscendingOrder ? 2 : 0, 2),
                      expected.mid(first == Qt::AscendingOrder ? 2 : 0, 2));
        } else {
            EXPECT_EQ(shownNames(view), expected);
        }
        clickHeader(view, column);
        EXPECT_NE(view->horizontalHeader()->sortIndicatorOrder(), first) << "a second click turns the order";
        // Findings is left out here because of its tie; for it the second click is checked by the
        // indicator alone. The other columns have four different values each, so the opposite
        // order is the exact reverse.
        if (QString::fromLatin1(c.column) != QStringLiteral("Findings")) {
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(shownNames(view), expected);
        }
    }
}

// Types each text into the filter box and compares the rows left. The order stays that of the
// report, since no header is clicked.
TEST(AnalysisWindow, TheFilterBoxFindsRowsByWordsInAnyColumn)
{
    ShownWindow shown(actions::makeView(sample()));
    AnalysisWindow::GridPage& page = shown.window->Tables;
    struct Case {
        const char* text;
        bool onlyFindings;
        QStringList rows;
    };
    // "fill t_9" finds nothing because "fill" is only in the row of t_150 and "t_9" only in that
    // of T_9. The double space in "back  versions" must not count as an empty word. With the box
    // for findings ticked, a row has to pass both conditions, so "t_1" loses t_10.
    const Case cases[] = {
        {"", false, {"T_9", "t_10", "t_150", "a_x"}},
        {"t_1", false, {"t_10", "t_150"}},
        {"T_1", false, {"t_10", "t_150"}},               // letter case does not matter
        {"low fill", false, {"t_150"}},                  // the findings column, two words
        {"fill t_9", false, {}},                         // every word must be found in the row
        {"back  versions", false, {"T_9", "t_150"}},
        {"20,000", false, {"t_150"}},                    // figures as shown, thousands separated
        {"", true, {"T_9", "t_150"}},
        {"t_1", true, {"t_150"}},
        {"zzz", false, {}},
    };
    // The case "20,000" needs a comma between the thousands, which depends on the default locale.
    // Without a fixed one the test would fail on a machine set to another language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Typed keys are added to what the box already holds, so the text of the previous case has
        // to go first.
        page.filter->clear();
        QTest::keyClicks(page.filter, QString::fromLatin1(c.text));
        // Set in every case, also to false, because the tick stays from one case to the next.
        page.onlyFindings->setChecked(c.onlyFindings);
        EXPECT_EQ(shownNames(page.table), c.rows);
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    QLocale::setDefault(QLocale::system());
}

TEST(AnalysisWindow, RowsShowTheColourOfTheirMostSevereFinding)
{
    ShownWindow shown(actions::makeView(sample()));
    AnalysisWindow& w = *shown.window;
    const QColor warning = actions::severityBackground(Severity::Warning);
    const QColor critical = actions::severityBackground(Severity::Critical);
    // If both levels had the same colour, the checks below could not tell a warning from a
    // critical row.
    ASSERT_NE(warning, critical);

    // The findings on the summary: the critical transaction gap first.
    QTableView* findings = w.Findings.table;
    // The four are the transaction gap, the back versions of T_9, and the back versions and low
    // fill of t_150.
    ASSERT_GE(findings->model()->rowCount(), 4);
    findings->selectionModel()->clear();   // a selected row shows the selection's colour
    EXPECT_EQ(findings->model()->index(0, 0).data().toString(), QStringLiteral("critical"));
    EXPECT_EQ(shownColour(findings, 0), critical);
    EXPECT_EQ(findings->model()->index(1, 0).data().toString(), QStringLiteral("warning"));
    EXPECT_EQ(shownColour(findings, 1), warning);

    // The grid of tables is on page 1 and has to be the current page before its colours can be
    // read from the screen.
    w.Pages->setCurrentIndex(1);
    QTableView* tables = w.Tables.table;
    // The checks below go by row number, so the order is fixed first: rows 0 and 2 have findings,
    // rows 1 and 3 have none.
    ASSERT_EQ(shownNames(tables), (QStringList{"T_9", "t_10", "t_150", "a_x"}));
    EXPECT_EQ(shownColour(tables, 0), warning);
    EXPECT_EQ(shownColour(tables, 2), warning);
    // The plain background depends on the palette of the desktop, so these rows are only required
    // to have neither finding colour.
    for (int row : {1, 3}) {
        EXPECT_NE(shownColour(tables, row), warning);
        EXPECT_NE(shownColour(tables, row), critical);
    }
    // The colour follows its row through sorting.
    clickHeader(tables, columnNamed(tables, QStringLiteral("Data pages")));
    // The rows are looked up again because the click may sort either way: T_9 is row 1 ascending
    // and row 2 descending, and t_10 takes the other. A colour tied to the row number would fail
    // here.
    const int t9 = int(shownNames(tables).indexOf(QStringLiteral("T_9")));
    const int t10 = int(shownNames(tables).indexOf(QStringLiteral("t_10")));
    EXPECT_EQ(shownColour(tables, t9), warning);
    EXPECT_NE(shownColour(tables, t10), warning);
}

// Runs the export commands with file names supplied by the scripted dialogs, then reads the files
// back from a temporary folder.
TEST(AnalysisWindow, ExportsTheShownRowsTheReportAndTheText)
{
    QTemporaryDir dir;
    ShownWindow shown(actions::makeView(sample()));
    AnalysisWindow& w = *shown.window;

    w.Pages->setCurrentIndex(3);   // the chart: no grid to export
    EXPECT_FALSE(w.ExportCsvCmd->isEnabled());
    w.Pages->setCurrentIndex(1);
    ASSERT_TRUE(w.ExportCsvCmd->isEnabled());
    // Filter and sorting are both set before the export, so that the file shows whether it follows
    // the grid or the full report.
    QTest::keyClicks(w.Tables.filter, QStringLiteral("t_1"));
    clickHeader(w.Tables.table, columnNamed(w.Tables.table, QStringLiteral("Data pages")));
    // Clicks a second time only if the first click sorted ascending. The order is then descending
    // in either case, with t_150 (150 pages) above t_10 (10 pages).
    if (w.Tables.table->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder)
        clickHeader(w.Tables.table, columnNamed(w.Tables.table, QStringLiteral("Data pages")));
    const QString csv = dir.filePath(QStringLiteral("tables.csv"));
    // The name has to be queued before the command runs, because the command asks for it while it
    // is executing.
    shown.dialogs.fileNames.push_back(csv);
    w.ExportCsvCmd->trigger();
    const std::string text = testsupport::fileText(csv.toStdString());
    // Lines end with CR and LF, so the text up to the first pair is the header line.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "Table,Data pages,Fill %,Records,Back versions,Max chain,Fragments,Average record length,Indexes,Findings");
    // Figures are written without thousands separators, 20000 and not 20,000, so that programs can
    // read them. Unknown figures stay empty between their commas, and the findings are quoted
    // because they contain a comma. The start of t_10 in the same search proves the order of the
    // rows.
    EXPECT_NE(text.find("\r\nt_150,150,30,20000,5000,3,,,0,\"back versions, low fill\"\r\nt_10,10,"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("T_9"), std::string::npos) << "only the rows shown";

    shown.dialogs.fileNames.push_back(QString());   // cancelled: nothing written
    w.ExportCsvCmd->trigger();

    const QString html = dir.filePath(QStringLiteral("report.html"));
    shown.dialogs.fileNames.push_back(html);
    w.SaveHtmlCmd->trigger();
    const std::string page = testsupport::fileText(html.toStdString());
    EXPECT_NE(page.find("<svg"), std::string::npos) << "the chart as a picture";
    EXPECT_NE(page.find("t_150"), std::string::npos);
    EXPECT_EQ(shown.dialogs.messages.size(), 0u);
    // Counts the CSV and the HTML file. The cancelled export must not have left a file, nor may a
    // temporary one remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    w.TextReportCmd->trigger();
    // The text window is a child of the analysis window, which is how it is found here and why it
    // goes away with it.
    const QList<TfrmVerbose*> texts = w.findChildren<TfrmVerbose*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first()->isVisible());
    EXPECT_TRUE(texts.first()->lines().Text().contains(QStringLiteral("CRITICAL  database")));
    EXPECT_TRUE(texts.first()->FilePrintCmd->isEnabled()) << "printed through the text window";
    EXPECT_TRUE(texts.first()->windowTitle().startsWith(QStringLiteral("ZE/DI Vovadu - shop.fdb: Statistics analysis of ")))
        << texts.first()->windowTitle().toStdString();
    EXPECT_EQ(texts.first()->SynEdit->Highlighter(), nullptr) << "the report is no SQL";

    // A file that cannot be written is an error for the error display.
    shown.dialogs.fileNames.push_back(dir.filePath(QStringLiteral("no/such/folder/report.html")));
    // Calls the method directly instead of triggering the command: an exception must not pass
    // through Qt's signal delivery, and EXPECT_THROW has to receive it.
    EXPECT_THROW(w.SaveHtmlCmdExecute(), platform::FileError);
}

// Analyses the same database twice against a history in a temporary folder, with a damaged file
// placed between the two, and checks both the comparison and the files kept.
TEST(AnalysisWindow, ComparesWithTheAnalysisBeforeAndKeepsEachInTheHistory)
{
    QTemporaryDir dir;
    const analysis::AnalysisHistory history(dir.filePath(QStringLiteral("statistics")));

    actions::AnalysisView first = actions::analyseAgainstHistory(sample(), history);
    // The history is still empty, so there is nothing to compare with, but the analysis is stored
    // all the same and savedAs names its file.
    EXPECT_FALSE(first.comparison);
    ASSERT_FALSE(first.savedAs.isEmpty());
    EXPECT_TRUE(QFile::exists(first.savedAs));
    {
        // The view is moved into the window, so everything needed from it is checked before this
        // line. The block closes this window before the second one opens.
        ShownWindow shown(std::move(first));
        EXPECT_EQ(shown.window->Pages->count(), 4) << "no page of changes without an earlier analysis";
        EXPECT_TRUE(shown.window->lblComparison->text().startsWith(QStringLiteral("No earlier analysis")));
    }

    // A damaged file, newer than the first, is reported, skipped and left as it is.
    const QString damaged = QFileInfo(history.files("localhost/3050", "/data/shop.fdb").first()).dir().filePath(
        QDateTime::fromSecsSinceEpoch(sample().takenAt + 1800, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        + QStringLiteral(".json"));
    // Its time, 1800 seconds after the first analysis, makes it the newest file when the second
    // one, at 3600 seconds, looks for its predecessor. The search has to pass over it and reach
    // the first.
    platform::writeFileAtomically(damaged, "{ not json");

    // Against the first analysis, the data pages of t_150 go from 150 to 400, which is +250, and
    // its back versions from 5,000 to 90,000, which is +85,000. The window must show these two
    // differences.
    analysis::Analysis later = sample(400, 90000);
    later.takenAt += 3600;
    analysis::computeFindings(later);
    actions::AnalysisView second = actions::analyseAgainstHistory(std::move(later), history);
    ASSERT_TRUE(second.comparison);
    EXPECT_EQ(testsupport::fileText(damaged.toStdString()), "{ not json");
    EXPECT_TRUE(second.notes.join('\n').contains(QFileInfo(damaged).fileName())) << second.notes.join('\n').toStdString();
    // The first analysis, the damaged file and the second analysis: a file that cannot be read is
    // still listed.
    EXPECT_EQ(history.files("localhost/3050", "/data/shop.fdb").size(), 3);

    ShownWindow shown(std::move(second));
    AnalysisWindow& w = *shown.window;
    ASSERT_EQ(w.Pages->count(), 5);
    EXPECT_EQ(w.Pages->tabText(4), QStringLiteral("Changes"));
    EXPECT_TRUE(w.lblComparison->text().contains(QStringLiteral("1 table changed (data pages +250, back versions +85,000)")))
        << w.lblComparison->text().toStdString();
    // The three tables whose figures are the same in both analyses are not listed among the
    // changes.
    EXPECT_EQ(shownNames(w.Changes.table), QStringList{"t_150"});
    EXPECT_EQ(w.Changes.table->model()->index(0, columnNamed(w.Changes.table, QStringLiteral("Data pages growth"))).data(),
              QStringLiteral("250"));
    EXPECT_TRUE(w.lblComparison->text().contains(QStringLiteral("kept in the history as ")));
    EXPECT_EQ(w.lblComparison->toolTip(), QDir::toNativeSeparators(w.view().savedAs));
}

// Changes two limits in the real dialog and checks that the open window, its notes and the key
// store all follow.
TEST(AnalysisWindow, ChangedThresholdsAreKeptAndTheFindingsMeasuredAgain)
{
    ShownWindow shown(actions::makeView(sample()));
    AnalysisWindow& w = *shown.window;
    w.Pages->setCurrentIndex(1);
    const int findingsColumn = columnNamed(w.Tables.table, QStringLiteral("Findings"));
    // Row 2 is t_150 in the order of the report. Its fill of 30 is under the limit of 45, so it
    // starts with both findings.
    ASSERT_EQ(w.Tables.table->model()->index(2, findingsColumn).data(), QStringLiteral("back versions, low fill"));

    // Set inside the timer's function. Without it the test could pass although the dialog never
    // opened.
    bool seen = false;
    // Scheduled before the command because the dialog is modal: the trigger below returns only
    // once it is closed, so the function has to run from the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<actions::AnalysisThresholdsDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        auto* fill = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("fill-percent"));
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->value(), 45);
        EXPECT_FALSE(fill->toolTip().isEmpty()) << "why the default";
        // The size below which a table's selectivity does not count is a threshold as the others.
        auto* rows = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("selectivity-min-records"));
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->value(), 1000);
        EXPECT_TRUE(rows->toolTip().contains(QStringLiteral("plan"))) << rows->toolTip().toStdString();
        rows->setValue(500);
        fill->setValue(25);   // t_150's 30% is no longer low
        dialog->btnOk->click();
    });
    w.ThresholdsCmd->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(w.Pages->currentIndex(), 1) << "the page shown stays";
    // 30 is above the new limit of 25, so low fill is gone, while the back versions are measured
    // by other limits and stay.
    EXPECT_EQ(w.Tables.table->model()->index(2, findingsColumn).data(), QStringLiteral("back versions"));
    EXPECT_EQ(w.view().analysis.thresholds.fillPercent, 25);
    EXPECT_EQ(w.view().analysis.thresholds.selectivityMinRecords, 500);
    EXPECT_TRUE(w.view().notes.join(' ').contains(QStringLiteral("thresholds changed after the run")));

    // Reads the limits back through a store of its own, which shows that they were written and not
    // just held by the window.
    platform::KeyStore store;
    std::vector<std::string> problems;
    EXPECT_EQ(analysis::loadThresholds(store, problems).fillPercent, 25) << "kept for the next analyses";
    EXPECT_EQ(analysis::loadThresholds(store, problems).selectivityMinRecords, 500);
    EXPECT_TRUE(problems.empty());
    // Puts the defaults back, because tests that run later with the same store expect to start
    // from them, such as the 45 above.
    analysis::saveThresholds(store, analysis::Thresholds{});
}

TEST(AnalysisWindow, TheChartShowsTheLargestTablesOnARoundScale)
{
    struct Case {
        long long largest;
        int ticks;
        long long step;
    };
    // The cases fit a step of 1, 2 or 5 times a power of ten, at least 1, that covers the largest
    // value in the given number of ticks. 150 / 5 is 30, and 20 would be too small, so the step is
    // 50; 123456 / 4 is 30,864, so it is 50,000. A largest value of 0 still gives 1.
    for (const Case& c : {Case{150, 5, 50}, Case{1000, 5, 200}, Case{7, 10, 1}, Case{0, 5, 1}, Case{123456, 4, 50000},
                          Case{99, 2, 50}}) {
        SCOPED_TRACE(c.largest);
        EXPECT_EQ(actions::chartScaleStep(c.largest, c.ticks), c.step);
    }

    ShownWindow shown(actions::makeView(sample()));
    AnalysisWindow& w = *shown.window;
    w.Pages->setCurrentIndex(3);
    // a_x has no figures but keeps its place among the bars. The bars are ordered by size, so
    // t_150 comes first although it is third in the report.
    ASSERT_EQ(w.Chart->bars().size(), 4u);
    EXPECT_EQ(w.Chart->bars().front().table, "t_150");
    // The bar of t_150 shows both colours: its records and its back versions.
    const QImage image = w.Chart->grab().toImage();
    bool records = false, versions = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Once a colour has been found the flag stays set. The comparison is exact, so it
            // needs pixels drawn in the pure colour and not blended at an edge.
            records = records || image.pixelColor(x, y) == actions::AnalysisChart::RecordsColor;
            versions = versions || image.pixelColor(x, y) == actions::AnalysisChart::VersionsColor;
        }
    EXPECT_TRUE(records);
    EXPECT_TRUE(versions);
}

VIGILO_QT_TEST_MAIN()
