// Not a test: makes a database with a case of each finding and tables of many sizes on the
// test server, runs "Statistics analysis…" on it twice from the main window (with rows added
// and an index's statistics set in between) and saves pictures of every page of the second
// window and of its thresholds dialog:  show_analysis OUTDIR   (server and login from
// VIGILO_TEST_*; run under xvfb-run, with QT_FONT_DPI for other font sizes).
#include "actions/AnalysisThresholdsDlg.h"
#include "actions/AnalysisWindow.h"
#include "actions/StatisticsAnalysis.h"
#include "app/VigiloForm.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/ScreenFit.h"
#include "support/ConnectionPanel.h"
#include "support/StatsDatabase.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <iostream>

namespace {

// Lets the window lay itself out and paint before its picture is taken.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

void run(fb::Attachment& att, const std::string& sql)
{
    fb::Transaction tr(att);
    fb::executeImmediate(tr, sql);
    tr.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    QApplication::setApplicationName(QStringLiteral("Vigilo"));
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    try {
        testsupport::AnalysisScenario scenario("show_analysis.fdb");
        {
            // Tables of twenty sizes; the later half updated under the scenario's open snapshot.
            fb::Attachment att = scenario.database().attach();
            for (int i = 1; i <= 20; ++i) {
                const std::string name = "ORDER_LINES_" + std::to_string(i);
                run(att, "create table " + name + " (ID integer not null primary key, NOTE varchar(200))");
                run(att, "execute block as declare i integer = 0; begin while (i < " + std::to_string(i * 400)
                             + ") do begin insert into " + name + " values (:i, lpad('', 150, uuid_to_char(gen_uuid()))); "
                             "i = i + 1; end end");
                if (i > 10)
                    run(att, "update " + name + " set NOTE = lpad('', 160, uuid_to_char(gen_uuid())) where mod(ID, 3) = 0");
            }
        }

        TVigiloFrm form;
        form.setGeometry(0, 0, 900, 700);
        form.show();
        testsupport::fillConnectionPanel(form);
        form.connectBtn()->click();
        form.stopBtn()->click();
        const QString path = QString::fromStdString(scenario.database().path());
        actions::ShowStatisticsAnalysis(form.actionContext(), path)->close();
        {
            fb::Attachment att = scenario.database().attach();
            run(att, "SET STATISTICS INDEX STALE_CODE");
            run(att, "insert into LONGROWS select ID + 100000, S from LONGROWS");
            run(att, "insert into ORDER_LINES_5 select ID + 100000, NOTE from ORDER_LINES_20");
        }
        QThread::sleep(1);   // the history names its files by the second
        actions::AnalysisWindow* window = actions::ShowStatisticsAnalysis(form.actionContext(), path);
        window->move(0, 0);
        for (int i = 0; i < window->Pages->count(); ++i) {
            window->Pages->setCurrentIndex(i);
            settle();
            const QString name = window->Pages->tabText(i).section(QLatin1Char(' '), 0, 0).toLower();
            window->grab().save(out + QStringLiteral("/analysis_") + name + QStringLiteral(".png"));
        }
        window->resize(640, 480);
        window->Pages->setCurrentIndex(0);
        settle();
        window->grab().save(out + QStringLiteral("/analysis_small.png"));
        {
            actions::AnalysisThresholdsDlg thresholds(window->view().analysis.thresholds, window);
            thresholds.show();
            settle();
            thresholds.grab().save(out + QStringLiteral("/analysis_thresholds.png"));
        }
        window->close();
        form.disconnectBtn()->click();
    } catch (const std::exception& e) {
        std::cerr << "show_analysis: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
