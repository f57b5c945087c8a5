// "Statistics analysis…" from the context menu of a database in the main window's tree,
// against the real test server: the window that opens names each case of the scenario
// database, the analysis is kept in the history and the next one shows what changed; a
// cancel while the statistics run shows nothing, opens no window and keeps nothing.
#include "actions/AnalysisWindow.h"
#include "analysis/AnalysisHistory.h"
#include "app/VigiloForm.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Wait.h"
#include "support/ActionTests.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/StatsDatabase.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using actions::AnalysisWindow;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

class AnalysisFromTheTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scenario = std::make_unique<testsupport::AnalysisScenario>("analysis_window.fdb"); }
    static void TearDownTestSuite() { scenario.reset(); }
    static std::unique_ptr<testsupport::AnalysisScenario> scenario;

    void SetUp() override
    {
        testsupport::fillConnectionPanel(window);
        window.connectBtn()->click();
        window.stopBtn()->click();   // no tick between the steps of the test
        for (int i = 0; i < window.attachedDatabasesNode()->childCount(); ++i)
            if (window.attachedDatabasesNode()->child(i)->text(0) == QString::fromStdString(path()))
                databaseNode = window.attachedDatabasesNode()->child(i);
        ASSERT_TRUE(databaseNode) << "the scenario database is attached and shows in the tree";
    }

    static std::string path() { return scenario->database().path(); }
    QStringList history() const { return analysis::AnalysisHistory().files(TestServer::get().host, path()); }

    // Opens the database's context menu as the mouse does and chooses "Statistics analysis…"
    // in it; returns the entries the menu offered.
    QStringList chooseStatisticsAnalysis()
    {
        QStringList offered;
        QTimer::singleShot(0, [&offered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            for (QAction* action : menu->actions())
                offered << action->text();
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Statistics analysis\u2026"))
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = window.treeView()->visualItemRect(databaseNode).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, window.treeView()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window.treeView()->viewport(), &click);
        return offered;
    }

    ScriptedDialogs dialogs;
    TVigiloFrm window;
    QTreeWidgetItem* databaseNode = nullptr;
};

std::unique_ptr<testsupport::AnalysisScenario> AnalysisFromTheTree::scenario;

QStringList column(QTableView* view, int column)
{
    QStringList texts;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        texts << view->model()->index(r, column).data().toString();
    return texts;
}

} // namespace

TEST_F(AnalysisFromTheTree, TheWindowNamesTheFindingsAndTheNextAnalysisWhatChanged)
{
    const qsizetype kept = history().size();
    EXPECT_TRUE(chooseStatisticsAnalysis().contains(QStringLiteral("Statistics analysis\u2026")));
    QList<AnalysisWindow*> windows = window.findChildren<AnalysisWindow*>();
    ASSERT_EQ(windows.size(), 1);
    AnalysisWindow* first = windows.first();
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowTitle().contains(QString::fromStdString(path())));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    // The findings on the summary: kind and object of each.
    QStringList findings;
    const QStringList kinds = column(first->Findings.table, 1), objects = column(first->Findings.table, 2);
    for (qsizetype i = 0; i < kinds.size(); ++i)
        findings << kinds[i] + QStringLiteral(": ") + objects[i];
    for (const char* expected : {"back versions: table VERS", "low fill: table LONGROWS",
                                 "duplicates: index ONEVALUE_FLAG of table ONEVALUE",
                                 "stale selectivity: index STALE_CODE of table STALE"})
        EXPECT_TRUE(findings.contains(QString::fromUtf8(expected))) << expected << "\n" << findings.join('\n').toStdString();
    // The selected finding shows whole, with the statement that resolves it.
    const qsizetype stale = findings.indexOf(QStringLiteral("stale selectivity: index STALE_CODE of table STALE"));
    ASSERT_GE(stale, 0);
    first->Findings.table->setCurrentIndex(first->Findings.table->model()->index(int(stale), 0));
    EXPECT_TRUE(first->lblFinding->text().contains(QStringLiteral("SET STATISTICS INDEX STALE_CODE;")))
        << first->lblFinding->text().toStdString();
    EXPECT_EQ(first->Tables.table->model()->rowCount(), 4);
    first->Tables.onlyFindings->setChecked(true);
    EXPECT_EQ(column(first->Tables.table, 0), (QStringList{"LONGROWS", "VERS"}));
    ASSERT_EQ(history().size(), kept + 1) << "each analysis is kept";
    EXPECT_TRUE(first->view().comparison.has_value() == (kept > 0));

    // The statement of the stale finding, run; the next analysis shows it resolved.
    {
        fb::Attachment att = scenario->database().attach();
        fb::Transaction tr(att);
        fb::executeImmediate(tr, "SET STATISTICS INDEX STALE_CODE");
        tr.commit();
    }
    // The next analysis is compared with this one also when taken in the same second: the
    // history keeps two analyses of one second apart, the later one as the newer.
    chooseStatisticsAnalysis();
    windows = window.findChildren<AnalysisWindow*>();
    ASSERT_EQ(windows.size(), 2);
    AnalysisWindow* second = windows.last() == first ? windows.first() : windows.last();
    ASSERT_TRUE(second->view().comparison);
    ASSERT_EQ(second->Pages->count(), 5);
    second->Pages->setCurrentIndex(4);
    const QStringList changes = column(second->FindingChanges.table, 0);
    const QStringList changedObjects = column(second->FindingChanges.table, 3);
    ASSERT_EQ(changes, QStringList{"resolved"});
    EXPECT_EQ(changedObjects, QStringList{"index STALE_CODE of table STALE"});
    EXPECT_EQ(history().size(), kept + 2);

    first->close();   // closing deletes the window
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<AnalysisWindow*>().size(), 1);
}

TEST_F(AnalysisFromTheTree, ACancelWhileTheStatisticsRunShowsNothingAndKeepsNothing)
{
    const qsizetype kept = history().size();
    bool pressed = false;
    testsupport::Probe escape([&] {
        if (platform::waiting() && !pressed) {
            pressed = true;
            QTest::keyClick(window.treeView(), Qt::Key_Escape);
        }
    });
    chooseStatisticsAnalysis();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(platform::waiting());
    EXPECT_TRUE(window.findChildren<AnalysisWindow*>().isEmpty());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<AnalysisWindow*>(top) && top->isVisible());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    platform::finishAbandonedWork();   // the run let go of ends at its next read
    EXPECT_EQ(history().size(), kept);
}

VIGILO_QT_TEST_MAIN()
