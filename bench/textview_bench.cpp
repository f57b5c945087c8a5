// Benchmarks of the text window: filling it the modal way, streaming into it, exporting HTML
// and laying out pages for print. Each at three sizes, to show how the time grows.
// Run: bench_textview [factor]   (factor scales the sizes; 1 by default)
#include "textview/HtmlExporter.h"
#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// The text depends only on the index, so runs of the same size work on identical input. Four kinds
// of line alternate, giving the styling different material: SQL statements, statistics, comments
// and a tabbed log line.
QStringList makeLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0: lines << QStringLiteral("CREATE TABLE T%1 (ID INTEGER NOT NULL, NAME VARCHAR(40), PRIMARY KEY (ID));").arg(i); break;
        case 1: lines << QStringLiteral("    Primary pointer page: %1, Index root page: %2 -- statistics").arg(i).arg(i + 1); break;
        case 2: lines << QStringLiteral("/* %1 */ SELECT * FROM EMPLOYEE WHERE EMP_NO = %1 AND NAME = 'x';").arg(i); break;
        default: lines << QStringLiteral("server\tSun Dec 15 20:04:%1 2024\tINET/inet_error: read errno = 104").arg(i % 60); break;
        }
    }
    return lines;
}

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The time per line is what to compare between sizes: 500 ms for 250,000 lines is 2.00 us, and a
// figure that stays level means the time grows linearly.
void report(const char* what, int lines, double ms)
{
    std::printf("%-44s %9d lines %10.1f ms %8.2f us/line\n", what, lines, ms, ms * 1000.0 / lines);
    std::fflush(stdout);
}

// The lines are made and the empty window is shown before the timer starts, so only the filling
// and the first paint count.
void modalFill(int n)
{
    const QStringList lines = makeLines(n);
    TfrmVerbose w;
    w.setWindowState(Qt::WindowNoState);
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    w.lines().Assign(lines);
    w.showNormal();
    QApplication::processEvents();   // the window paints its first lines
    // Taken from the window rather than from n, so the report shows what it really holds.
    const int count = w.lines().Count();
    report("modal fill (Assign + first paint)", count, msSince(t));
}

// Run with and without events on the same text; the difference between the two is the price of
// keeping the window responsive after each line.
void stream(int n, bool events)
{
    const QStringList lines = makeLines(n);
    TfrmVerbose w;
    w.setWindowState(Qt::WindowNoState);
    w.resize(1000, 700);
    w.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    w.lines().Clear();
    for (const QString& line : lines) {
        // With events on, the user can close the window in mid-run. The figures then cover just
        // the lines added so far.
        if (w.ClosedByUser())
            break;
        w.lines().Add(line);
        w.scrollToLastLines();
        if (events)
            QCoreApplication::processEvents();
    }
    // The flush comes before the count and the time are read, so lines still pending in the editor
    // are part of both.
    w.SynEdit->FlushPendingLines();
    QApplication::processEvents();   // the last lines on the screen
    report(events ? "streaming (add, scroll, process events)" : "baseline (add, scroll, no events)", w.lines().Count(),
           msSince(t));
}

// The window is never shown, so no painting is mixed into the figures.
void exportHtml(int n)
{
    TfrmVerbose w;
    w.lines().Assign(makeLines(n));
    QElapsedTimer t;
    t.start();
    const textview::StyledDocument doc = w.SynEdit->StyledSnapshot();
    const double styled = msSince(t);
    w.SynExporterHTML->ExportAll(doc);
    const double total = msSince(t);
    report("HTML export (style + export)", n, total);
    // Styling is already contained in the total above: 300 ms in total with 200 ms in styling
    // leaves 100 ms for the export itself.
    std::printf("%-44s %9s       %10.1f ms in styling\n", "", "", styled);
}

void layout(int n, const QString& pdf)
{
    TfrmVerbose w;
    w.lines().Assign(makeLines(n));
    QElapsedTimer t;
    t.start();
    w.SynEditPrint->SetSynEdit(w.SynEdit);
    w.SynEditPrint->UpdatePages(QSizeF(210, 297));
    report("print layout (hand-over + pages, A4)", n, msSince(t));
    if (!pdf.isEmpty()) {
        // Restarted so that the printing time does not include the layout reported before.
        t.restart();
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        w.SynEditPrint->Print(&writer);
        std::printf("%-44s %9d pages %10.1f ms\n", "  printing all pages to PDF", w.SynEditPrint->PageCount(), msSince(t));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double factor = argc > 1 ? std::atof(argv[1]) : 1.0;
    // A quarter, a half and the full size: 1,000,000 gives 250,000, 500,000 and 1,000,000, so
    // linear work doubles its time from one row to the next.
    auto sizes = [&](int full) {
        return std::vector<int>{int(full * factor / 4), int(full * factor / 2), int(full * factor)};
    };
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    for (int n : sizes(1000000))
        modalFill(n);
    for (int n : sizes(200000)) {
        stream(n, false);
        stream(n, true);
    }
    for (int n : sizes(100000))
        exportHtml(n);
    QTemporaryDir dir;
    // Only the full size is printed to PDF. The comparison repeats the arithmetic of sizes(), so
    // both truncate alike; the file goes away with the temporary directory.
    for (int n : sizes(20000))
        layout(n, n == int(20000 * factor) ? dir.filePath("bench.pdf") : QString());
    return 0;
}
