// The statistics analysis window on a large database (about 1,700 tables with four indexes
// each, about 120,000 report lines): "Statistics analysis…" from the main window up to the
// painted window, timed against fbsvcmgr action_db_stats with the same options in the same
// run, and the longest time the program did not repaint meanwhile (the goal: no stall longer
// than 100 ms). Then the same for sorting the grid of indexes by a column and for a word
// typed into its filter box.
//
//   bench_analysis_window [--runs N] [--tables N]
//
// Needs the server of scripts/bench (VIGILO_TEST_SERVER, VIGILO_TEST_USER,
// VIGILO_TEST_PASSWORD, VIGILO_TEST_DATA). Run it under a display (xvfb-run -a) for windows
// that paint; without one it uses the offscreen platform.

#include "PaintClock.h"

#include "actions/AnalysisWindow.h"
#include "actions/StatisticsAnalysis.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "support/StatsDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::cerr << "bench_analysis_window: " << name << " is not set; run it with scripts/bench analysis_window\n";
        std::exit(2);
    }
    return v;
}

double fbsvcmgrSeconds(const std::string& host, const std::string& path)
{
    QProcess p;   // login from ISC_USER / ISC_PASSWORD
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("fbsvcmgr"),
            {QString::fromStdString(host + ":service_mgr"), QStringLiteral("action_db_stats"), QStringLiteral("dbname"),
             QString::fromStdString(path), QStringLiteral("sts_data_pages"), QStringLiteral("sts_idx_pages"),
             QStringLiteral("sts_record_versions")});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("fbsvcmgr failed");
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    int tables = 1720;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc)
            tables = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: bench_analysis_window [--runs N] [--tables N]\n";
            return 2;
        }
    }
    const std::string host = env("VIGILO_TEST_SERVER");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const std::string path = env("VIGILO_TEST_DATA") + "/bench_analysis_window.fdb";
    try {
        std::cerr << "bench_analysis_window: generating " << tables << " tables with indexes and rows in " << path << "\n";
        try {
            fb::Attachment::open(host + ":" + path, login).drop();
        } catch (const fb::Error&) {
        }
        testsupport::createStatisticsDatabase(host, path, login, tables, 20);
        fb::Attachment keep = fb::Attachment::open(host + ":" + path, login);   // so that the tree lists it

        PaintClock clock;
        clock.show();
        TVigiloFrm form;
        form.protocolCombo()->setCurrentIndex(3);
        form.serverNameEdit()->setEditText(QString::fromStdString(host));
        form.userNameEdit()->setText(QString::fromStdString(login.user));
        form.passWordEdit()->setText(QString::fromStdString(login.password));
        form.show();
        form.ConnectBtnClick();
        form.StopBtnClick();

        std::vector<double> tool, shown, stall, work, sortStall, filterStall;
        for (int r = 1; r <= runs; ++r) {
            tool.push_back(fbsvcmgrSeconds(host, path));
            clock.startMeasuring();
            QElapsedTimer t;
            t.start();
            actions::AnalysisWindow* window = actions::ShowStatisticsAnalysis(form.actionContext(), QString::fromStdString(path));
            window->repaint();
            QApplication::processEvents();
            shown.push_back(t.nsecsElapsed() / 1e9);
            stall.push_back(double(clock.stopMeasuring()));
            work.push_back(double(clock.longestWork()));

            // The grid of indexes: sorted by its nodes, then filtered by a word.
            window->Pages->setCurrentIndex(2);
            QApplication::processEvents();
            QTableView* indexes = window->Indexes.table;
            clock.startMeasuring();
            indexes->sortByColumn(4, Qt::DescendingOrder);
            indexes->repaint();
            QApplication::processEvents();
            sortStall.push_back(double(clock.stopMeasuring()));
            clock.startMeasuring();
            QTest::keyClicks(window->Indexes.filter, QStringLiteral("t_0123"));
            indexes->repaint();
            QApplication::processEvents();
            filterStall.push_back(double(clock.stopMeasuring()));

            std::printf("run %d: fbsvcmgr %.2f s; window shown after %.2f s (%zu tables, %zu indexes, %zu findings), "
                        "longest time without a repaint %.0f ms (the window's own work in such a gap at most %.0f ms); sorting the indexes %.0f ms, filtering them %.0f ms "
                        "(%d rows left)\n",
                        r, tool.back(), shown.back(), window->view().tables->grid.rows.size(),
                        window->view().indexes->grid.rows.size(), window->view().analysis.findings.size(), stall.back(),
                        work.back(),
                        sortStall.back(), filterStall.back(), indexes->model()->rowCount());
            std::fflush(stdout);
            window->close();
            QApplication::processEvents();
        }
        std::printf("median of %d runs: window shown after %.2f s, ratio %.3f against fbsvcmgr action_db_stats (%.2f s)\n",
                    runs, median(shown), median(shown) / median(tool), median(tool));
        std::printf("  longest time without a repaint: showing %.0f ms (largest of all runs %.0f ms; goal <= 100 ms; the "
                    "window's own work in such a gap at most %.0f ms), sorting %.0f ms, filtering %.0f ms\n",
                    median(stall), *std::max_element(stall.begin(), stall.end()),
                    *std::max_element(work.begin(), work.end()), median(sortStall), median(filterStall));
        form.DisconnectBtnClick();
    } catch (const std::exception& e) {
        std::cerr << "bench_analysis_window: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
