// One rule keeps the tree still while the program waits for the server: no refresh while
// a polling pause is held, and every action holds one while it waits. Here the polling
// tick fires at every turn of the event loop while each action of the tree waits: not one
// refresh may run. Without the rule, the ticks would rebuild the tree under the actions.
#include "app/VigiloForm.h"
#include "actions/DBStatistikFrm.h"
#include "platform/Wait.h"
#include "support/ActionTests.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "textview/IBVerboseFrm.h"
#include "users/frmUserInformationU.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// The real server, counted.
struct CountingSource : monitor::Source {
    explicit CountingSource(TVigiloFrm& w, int& count)
        : live(fb::Service::attach(w.SelectedProtocol(), w.ServerName(), w.ServiceLogin()), w.SelectedProtocol(),
               w.ServerName(), w.ServiceLogin())
    {
        ++count;
    }
    fb::ServerProperties fetchServerProperties() override { return live.fetchServerProperties(); }
    monitor::DatabaseReading readDatabase(const std::string& p) override { return live.readDatabase(p); }
    monitor::LiveSource live;
};

QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

} // namespace

TEST(WaitGuard, NoRefreshRunsWhileAnyActionWaitsForTheServer)
{
    ScratchDatabase db("wait_guard.fdb");
    db.execute("create table GUARDED (ID integer not null primary key, NAME varchar(20))");
    fb::Attachment keep = db.attach();   // so that the server lists it

    ScriptedDialogs dialogs;
    TVigiloFrm w;
    testsupport::fillConnectionPanel(w);
    int refreshes = 0;
    w.setMonitorSource([&] { return std::make_unique<CountingSource>(w, refreshes); });
    w.connectBtn()->click();
    ASSERT_EQ(refreshes, 1);
    QTreeWidgetItem* dbNode = child(w.attachedDatabasesNode(), QString::fromStdString(db.path()));
    ASSERT_TRUE(dbNode);

    // At every turn of the event loop: while a wait runs, the polling tick fires; windows an
    // action opens modally are closed again (dialogs are cancelled) once seen.
    int ticksWhileWaiting = 0;
    testsupport::Probe probe([&] {
        if (platform::waiting()) {
            ++ticksWhileWaiting;
            w.PoolingTimerTimer();
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* text = qobject_cast<TfrmVerbose*>(top); text && text->isModal())
                text->close();
            if (auto* user = qobject_cast<TfrmUserInformation*>(top))
                user->reject();
        }
    });
    auto run = [&](QTreeWidgetItem* node, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(node);
        ticksWhileWaiting = 0;
        const int before = refreshes;
        w.treeView()->setCurrentItem(node);
        w.TreeViewDblClick();
        EXPECT_GT(ticksWhileWaiting, 0) << "the tick fired while the action waited";
        EXPECT_EQ(refreshes, before) << "no refresh ran under the action";
    };

    QTreeWidgetItem* tables = child(dbNode, QStringLiteral("Tables"));
    run(tables, "table names");
    run(child(tables, QStringLiteral("GUARDED")), "a table's templates and DDL");
    run(child(dbNode, QStringLiteral("Domains")), "metadata");
    dialogs.answers.push_back(platform::Yes);
    run(child(dbNode, QStringLiteral("DB Sweep (aufr\u00e4umen)")), "sweep");
    run(child(w.serverPropertiesNode(), QStringLiteral("View Logfile")), "server log");
    testsupport::waitForStreams(w);
    run(w.serverUsersNode(), "registered users");
    run(child(w.serverUsersNode(), QString::fromStdString(TestServer::get().login.user)), "user dialog");

    // The statistics dialog's report: its start waits, from within the dialog.
    bool reported = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TFrmDBStatistik*>(top)) {
                ticksWhileWaiting = 0;
                dialog->cbStats->setCurrentIndex(3);
                dialog->BitBtnStartStatistik->click();
                reported = ticksWhileWaiting > 0;
                testsupport::waitForStreams(*dialog);
                dialog->BitBtn2->click();
            }
    });
    const int before = refreshes;
    w.treeView()->setCurrentItem(child(dbNode, QStringLiteral("DB Statistik")));
    w.TreeViewDblClick();
    EXPECT_TRUE(reported) << "the tick fired while the report's start waited";
    EXPECT_EQ(refreshes, before);

    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Database sweep completed.")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.session().pollingTimer().isActive()) << "polling is back";
    w.PoolingTimerTimer();
    EXPECT_EQ(refreshes, before + 1) << "once nothing waits, a tick refreshes";
    w.disconnectBtn()->click();
}

VIGILO_QT_TEST_MAIN()
