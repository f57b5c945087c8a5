// "Transaction health…" and "Sessions…" from the context menu of a database in the main
// window's tree, against the real test server: the menu by the mouse and by the menu key,
// the dialog naming the isql session that holds a snapshot transaction and ending it, the
// sessions window sorting by the work since the snapshot before and refreshing by itself,
// ending an attachment and cancelling a running statement from it, and a login that sees
// only its own attachments told so.
#include "actions/SessionsWindow.h"
#include "actions/TransactionHealthDlg.h"
#include "app/VigiloForm.h"
#include "fb/DatabaseInfo.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/HealthSettings.h"
#include "health/HealthTexts.h"
#include "health/SessionsModel.h"
#include "support/ActionTests.h"
#include "support/ConnectionPanel.h"
#include "support/IsqlSession.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using actions::SessionsWindow;
using actions::TransactionHealthDlg;
using health::SessionsModel;
using testsupport::IsqlSession;
using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

const QString HealthEntry = QStringLiteral("Transaction health\u2026");
const QString SessionsEntry = QStringLiteral("Sessions\u2026");

// Polls until `done` holds, letting the event loop run, for at most 20 s.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 200; ++i) {
        if (done())
            return true;
        QTest::qWait(100);
    }
    return false;
}

int64_t currentConnection(fb::Attachment& att)
{
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, "select current_connection from rdb$database");
    EXPECT_TRUE(q.fetch());
    return q.integer(0);
}

int64_t selectCount(fb::Attachment& att, const std::string& table)
{
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, "select count(*) from " + table);
    EXPECT_TRUE(q.fetch());
    return q.integer(0);
}

class HealthFromTheTree : public ::testing::Test {
protected:
    // The database stays attached, so that the server lists it and the tree shows it.
    void open(const std::string& fileName)
    {
        db = std::make_unique<ScratchDatabase>(fileName);
        keep = db->attach();
        testsupport::fillConnectionPanel(window);
        window.connectBtn()->click();
        window.stopBtn()->click();   // no tick between the steps of the test
        for (int i = 0; i < window.attachedDatabasesNode()->childCount(); ++i)
            if (window.attachedDatabasesNode()->child(i)->text(0) == QString::fromStdString(db->path()))
                databaseNode = window.attachedDatabasesNode()->child(i);
        ASSERT_TRUE(databaseNode) << "the database is attached and shows in the tree";
    }

    // Opens the database's context menu, by the mouse on its entry or by the keyboard's
    // menu key with its entry current (where Qt puts a keyboard's menu: the current item),
    // and chooses `entry`; returns what the menu offered.
    QStringList choose(QContextMenuEvent::Reason how, const QString& entry)
    {
        QStringList offered;
        QTimer::singleShot(0, [&offered, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu) << "a menu opened";
            for (QAction* action : menu->actions()) {
                offered << action->text();
                if (action->text() == entry)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        if (how == QContextMenuEvent::Mouse) {
            window.treeView()->setCurrentItem(window.attachedDatabasesNode());
            const QPoint at = window.treeView()->visualItemRect(databaseNode).center();
            QContextMenuEvent click(how, at, window.treeView()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(window.treeView()->viewport(), &click);
        } else {
            window.treeView()->setCurrentItem(databaseNode);
            const QPoint at = window.treeView()->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent key(how, at, window.treeView()->mapToGlobal(at));
            QApplication::sendEvent(window.treeView(), &key);
        }
        return offered;
    }

    TransactionHealthDlg* healthDialog()
    {
        const QList<TransactionHealthDlg*> all = window.findChildren<TransactionHealthDlg*>();
        return all.size() == 1 ? all.first() : nullptr;
    }
    SessionsWindow* sessionsWindow()
    {
        const QList<SessionsWindow*> all = window.findChildren<SessionsWindow*>();
        return all.size() == 1 ? all.first() : nullptr;
    }

    ScriptedDialogs dialogs;
    TVigiloFrm window;
    std::unique_ptr<ScratchDatabase> db;
    fb::Attachment keep;
    QTreeWidgetItem* databaseNode = nullptr;
};

// The row of an attachment in the window's sorted table.
int sortedRow(SessionsWindow* w, int64_t attachmentId)
{
    for (int r = 0; r < w->sorted().rowCount(); ++r)
        if (w->sorted().index(r, 0).data(SessionsModel::AttachmentIdRole).toLongLong() == attachmentId)
            return r;
    return -1;
}

// The attachment of a client process in the window's last snapshot; 0 when none.
int64_t attachmentOfProcess(SessionsWindow* w, pid_t pid)
{
    for (const health::Session& s : w->model().sessions().sessions)
        if (s.attachment.remotePid == pid)
            return s.attachment.id;
    return 0;
}

bool refreshNow(SessionsWindow* w)
{
    QSignalSpy refreshed(w, &SessionsWindow::refreshed);
    w->RefreshCmd->trigger();
    return refreshed.wait(20'000);
}

} // namespace

TEST_F(HealthFromTheTree, TheMenuOpensBothByTheMouseAndByTheMenuKey)
{
    open("health_menu.fdb");
    const QString path = QString::fromStdString(db->path());
    for (const auto how : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        SCOPED_TRACE(how == QContextMenuEvent::Mouse ? "mouse" : "menu key");
        const QStringList offered = choose(how, HealthEntry);
        EXPECT_TRUE(offered.contains(HealthEntry) && offered.contains(SessionsEntry)) << offered.join('|').toStdString();
        TransactionHealthDlg* dialog = healthDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->lblSource->text().startsWith(path + " on ")) << dialog->lblSource->text().toStdString();
        EXPECT_EQ(dialog->lblVerdict->text(), "healthy");
        EXPECT_EQ(dialog->tblChecks->rowCount(), 3) << "no one holds a transaction: no age to check";
        dialog->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(healthDialog()) << "the dialog goes when closed";

        choose(how, SessionsEntry);
        SessionsWindow* sessions = sessionsWindow();
        ASSERT_TRUE(sessions);
        EXPECT_TRUE(sessions->windowTitle().endsWith(QStringLiteral("health_menu.fdb")));
        EXPECT_GE(sessions->model().rowCount(), 2) << "the attachment kept open and the window's own";
        sessions->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(HealthFromTheTree, TheDialogNamesTheIsqlHolderAndEndsItsAttachment)
{
    open("health_dialog.fdb");
    IsqlSession isql(db->connectionString());
    isql.send("set transaction snapshot;\nselect count(*) from rdb$relations;");
    choose(QContextMenuEvent::Mouse, HealthEntry);
    TransactionHealthDlg* dialog = healthDialog();
    ASSERT_TRUE(dialog);
    const QString pid = QString::number(isql.pid());
    // isql's own first transaction may still be the oldest until it has read the script's
    // SET TRANSACTION: wait for the snapshot it starts then.
    ASSERT_TRUE(eventually([&] {
        if (dialog->holderValues["PID"]->text() == pid && dialog->holderValues["Isolation"]->text() == "concurrency")
            return true;
        dialog->btnRefresh->click();
        return false;
    })) << "the isql session's snapshot is named as the holder; last seen: PID "
        << dialog->holderValues["PID"]->text().toStdString() << ", "
        << dialog->holderValues["Isolation"]->text().toStdString();
    EXPECT_TRUE(dialog->holderValues["Process"]->text().endsWith("isql-fb")) << dialog->holderValues["Process"]->text().toStdString();
    EXPECT_EQ(dialog->holderValues["User"]->text().toStdString(), TestServer::get().login.user);
    EXPECT_TRUE(dialog->holderValues["Remote protocol"]->text().startsWith("TCP"));
    EXPECT_EQ(dialog->holderValues["Access"]->text(), "read-write");
    EXPECT_NE(dialog->holderValues["Authentication"]->text(), "\u2014");
    EXPECT_EQ(dialog->tblChecks->rowCount(), 4);
    const QString attachment = dialog->holderValues["Attachment"]->text();

    // Transactions committed elsewhere push Next - OAT past a tight limit set in the dialog.
    for (int i = 0; i < 5; ++i)
        fb::Transaction(keep).commit();
    dialog->spnGapWarning->setValue(3);
    dialog->btnRefresh->click();
    EXPECT_TRUE(dialog->lblVerdict->text().startsWith("warning: Next - OAT ")) << dialog->lblVerdict->text().toStdString();
    EXPECT_EQ(dialog->tblChecks->item(0, 4)->background().color(), health::levelColor(health::Level::Warning));

    // Asked and declined: the session stays.
    dialogs.answers = {platform::No};
    dialog->btnEndAttachment->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("End attachment " + attachment + " of ")) << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains("isql-fb, PID " + pid));
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Confirmation);
    dialog->btnRefresh->click();
    EXPECT_EQ(dialog->holderValues["PID"]->text(), pid);

    // Confirmed: the session loses its connection, and the dialog shows the health after it.
    dialog->btnDefaultLimits->click();
    dialogs.answers = {platform::Yes};
    dialog->btnEndAttachment->click();
    EXPECT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join('\n').toStdString();
    EXPECT_NE(dialog->holderValues["PID"]->text(), pid);
    EXPECT_FALSE(dialog->btnEndAttachment->isEnabled());
    EXPECT_TRUE(dialog->lblVerdict->text().startsWith("healthy")) << dialog->lblVerdict->text().toStdString();
    isql.send("select 'still here' from rdb$database;");
    const std::string output = isql.finish();
    EXPECT_NE(output.find("connection shutdown"), std::string::npos) << output;
    EXPECT_EQ(output.find("still here"), std::string::npos) << output;
    EXPECT_FALSE(QGuiApplication::overrideCursor()) << "the pointer is back to the default";
}

// A snapshot transaction that began while the holder's was open keeps the OST at the
// holder's once that is ended, while the OIT moves past it (a rollback with nothing to undo
// counts as a commit). The dialog shows the counters of one read as the server gives them,
// and the OST - OIT gap as 0 with a note saying why: never a negative gap.
TEST_F(HealthFromTheTree, AfterTheHolderIsEndedNoGapIsNegative)
{
    open("health_gap_below.fdb");
    IsqlSession isql(db->connectionString());
    isql.send("set transaction snapshot;\nselect count(*) from rdb$relations;");
    choose(QContextMenuEvent::Mouse, HealthEntry);
    TransactionHealthDlg* dialog = healthDialog();
    ASSERT_TRUE(dialog);
    const QString pid = QString::number(isql.pid());
    ASSERT_TRUE(eventually([&] {
        if (dialog->holderValues["PID"]->text() == pid)
            return true;
        dialog->btnRefresh->click();
        return false;
    })) << "the isql session is named as the holder";
    for (int i = 0; i < 3; ++i)
        fb::Transaction(keep).commit();
    fb::Attachment later = db->attach();
    fb::Transaction reading(later);   // a snapshot, begun while the holder's is open
    EXPECT_GT(selectCount(later, "rdb$relations"), 0);
    for (int i = 0; i < 3; ++i)
        fb::Transaction(keep).commit();

    dialogs.answers = {platform::Yes};
    dialog->btnEndAttachment->click();
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_NE(dialog->holderValues["PID"]->text(), pid) << "the isql session is gone";
    const QLocale locale;
    for (const bool readAgain : {false, true}) {
        SCOPED_TRACE(readAgain ? "read again" : "after the end");
        if (readAgain)
            dialog->btnRefresh->click();
        auto shown = [&](const char* name) { return locale.toLongLong(dialog->counterValues[name]->text()); };
        const fb::TransactionCounters seen{shown("OIT"), shown("OAT"), shown("OST"), shown("Next")};
        ASSERT_LT(seen.oldestSnapshot, seen.oldestInteresting) << "the state this test is about";
        // One read: the header's counters, asked for at once by the test, are the same.
        const fb::TransactionCounters header = *fb::readDatabaseHeader(keep).transactions;
        EXPECT_EQ(header.oldestInteresting, seen.oldestInteresting);
        EXPECT_EQ(header.oldestActive, seen.oldestActive);
        EXPECT_EQ(header.oldestSnapshot, seen.oldestSnapshot);
        for (int row = 0; row < dialog->tblChecks->rowCount(); ++row)
            EXPECT_FALSE(dialog->tblChecks->item(row, 1)->text().startsWith('-'))
                << dialog->tblChecks->item(row, 0)->text().toStdString() << " "
                << dialog->tblChecks->item(row, 1)->text().toStdString();
        ASSERT_EQ(dialog->tblChecks->item(1, 0)->text(), "OST - OIT");
        EXPECT_EQ(dialog->tblChecks->item(1, 1)->text(), "0");
        EXPECT_EQ(dialog->tblChecks->item(1, 4)->text(), "healthy");
        EXPECT_FALSE(dialog->lblChecksNote->isHidden());
        EXPECT_TRUE(dialog->lblChecksNote->text().startsWith(
            QStringLiteral("OST %1 is %2 below OIT %3: ")
                .arg(seen.oldestSnapshot)
                .arg(seen.oldestInteresting - seen.oldestSnapshot)
                .arg(seen.oldestInteresting)))
            << dialog->lblChecksNote->text().toStdString();
        EXPECT_EQ(dialog->holderValues["Attachment"]->text(), locale.toString(qlonglong(currentConnection(later))))
            << "the later snapshot holds now";
    }
    // With VIGILO_SCREENSHOTS set to a folder, the dialog is pictured there.
    if (const QString shots = qEnvironmentVariable("VIGILO_SCREENSHOTS"); !shots.isEmpty())
        dialog->grab().save(shots + QStringLiteral("/health_gap_below.png"));
    isql.finish();
    reading.commit();
    later.close();
}

TEST_F(HealthFromTheTree, TheSessionsWindowSortsByTheWorkSinceTheSnapshotBefore)
{
    open("health_sessions.fdb");
    db->execute("create table ROWS_ (ID integer not null primary key);\n"
                "execute block as declare n int = 0; begin while (n < 3000) do begin insert into ROWS_ values (:n); "
                "n = n + 1; end end");
    fb::Attachment busy = db->attach(), idle = db->attach();
    const int64_t busyId = currentConnection(busy), idleId = currentConnection(idle);
    choose(QContextMenuEvent::Mouse, SessionsEntry);
    SessionsWindow* w = sessionsWindow();
    ASSERT_TRUE(w);
    w->chkAutoRefresh->setChecked(false);
    EXPECT_TRUE(w->lblStatus->text().endsWith("the work columns fill from the next snapshot")) << w->lblStatus->text().toStdString();
    EXPECT_FALSE(w->lblNotice->isVisible()) << "SYSDBA sees every attachment";
    // Firebird 3 has none of what 4.0 and 5.0 add (the wire, the timeouts, the time zone, the
    // workers): those columns do not show.
    for (int c = 0; c < SessionsModel::ColumnCount; ++c)
        EXPECT_EQ(w->tblSessions->isColumnHidden(c), c >= SessionsModel::ColWireEncryption) << "column " << c;
    EXPECT_TRUE(w->lblUsers->text().contains(QString::fromStdString(TestServer::get().login.user) + " "))
        << w->lblUsers->text().toStdString();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(selectCount(busy, "ROWS_"), 3000);
    ASSERT_TRUE(refreshNow(w));
    EXPECT_TRUE(w->lblStatus->text().contains("the work columns show the")) << w->lblStatus->text().toStdString();

    // One click on a work column: the busiest first; another: the other way round.
    QHeaderView* header = w->tblSessions->horizontalHeader();
    const int column = SessionsModel::ColSequentialReads;
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(header->sortIndicatorSection(), column);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(sortedRow(w, busyId), 0);
    EXPECT_GE(w->sorted().index(0, column).data(SessionsModel::SortRole).toLongLong(), 9000);
    EXPECT_EQ(w->sorted().index(sortedRow(w, idleId), column).data().toString(), "0");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(sortedRow(w, busyId), w->sorted().rowCount() - 1);

    // The selection stays with its attachment from snapshot to snapshot; the server's own
    // and the window's own attachments are marked and cannot be ended.
    ASSERT_TRUE(w->selectAttachment(busyId));
    EXPECT_TRUE(w->EndAttachmentCmd->isEnabled());
    EXPECT_FALSE(w->CancelStatementCmd->isEnabled()) << "it runs nothing now";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(selectCount(idle, "ROWS_"), 3000);
    ASSERT_TRUE(refreshNow(w));
    ASSERT_TRUE(w->selectedSession());
    EXPECT_EQ(w->selectedSession()->attachment.id, busyId);
    EXPECT_EQ(sortedRow(w, idleId), w->sorted().rowCount() - 1) << "idle did the most this time";
    int marked = 0;
    for (int r = 0; r < w->model().rowCount(); ++r) {
        const QString kind = w->model().index(r, SessionsModel::ColKind).data().toString();
        if (kind.isEmpty())
            continue;
        ++marked;
        ASSERT_TRUE(w->selectAttachment(w->model().sessionAt(r).attachment.id));
        EXPECT_FALSE(w->EndAttachmentCmd->isEnabled()) << kind.toStdString();
        EXPECT_TRUE(w->EndAttachmentCmd->toolTip().contains("left alone")) << w->EndAttachmentCmd->toolTip().toStdString();
    }
    EXPECT_GE(marked, 2) << "this program's own and at least one of the server's";

    // Every N seconds without being asked, the window usable in between.
    QSignalSpy refreshed(w, &SessionsWindow::refreshed);
    w->spnInterval->setValue(1);
    w->chkAutoRefresh->setChecked(true);
    EXPECT_TRUE(eventually([&] { return refreshed.size() >= 2; })) << "two snapshots of their own";
    EXPECT_FALSE(w->lblStatus->text().contains("failed")) << w->lblStatus->text().toStdString();
    EXPECT_EQ(health::loadSessionsRefreshSeconds(), 1) << "the interval is kept";
    w->close();
}

TEST_F(HealthFromTheTree, EndAndCancelFromTheSessionsWindow)
{
    open("health_kill.fdb");
    IsqlSession idle(db->connectionString()), running(db->connectionString());
    idle.send("select count(*) from rdb$relations;");
    // About a minute of work, so that a cancel that does not work fails the test instead of hanging it.
    running.send("set term ^;\nexecute block returns (n bigint) as begin n = 0; while (n < 300000000) do n = n + 1; "
                 "suspend; end^\nset term ;^\nselect 'still attached' from rdb$database;");
    choose(QContextMenuEvent::Mouse, SessionsEntry);
    SessionsWindow* w = sessionsWindow();
    ASSERT_TRUE(w);
    w->chkAutoRefresh->setChecked(false);
    int64_t idleId = 0, runningId = 0;
    ASSERT_TRUE(eventually([&] {
        idleId = attachmentOfProcess(w, idle.pid());
        runningId = attachmentOfProcess(w, running.pid());
        if (runningId && w->selectAttachment(runningId) && w->CancelStatementCmd->isEnabled() && idleId)
            return true;
        refreshNow(w);
        return false;
    })) << "both isql sessions show, one running its statement";
    EXPECT_TRUE(w->edtStatements->toPlainText().contains("execute block")) << w->edtStatements->toPlainText().toStdString();

    dialogs.answers = {platform::Yes};
    w->CancelStatementCmd->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Cancel statement ")) << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains("execute block"));
    const std::string cancelled = running.finish();
    EXPECT_NE(cancelled.find("operation was cancelled"), std::string::npos) << cancelled;
    EXPECT_NE(cancelled.find("still attached"), std::string::npos) << "the attachment stays: " << cancelled;

    ASSERT_TRUE(w->selectAttachment(idleId));
    dialogs.answers = {platform::Yes};
    w->EndAttachmentCmd->trigger();
    ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("End attachment " + QString::number(idleId) + " of "));
    idle.send("select 'still here' from rdb$database;");
    const std::string ended = idle.finish();
    EXPECT_NE(ended.find("connection shutdown"), std::string::npos) << ended;
    EXPECT_TRUE(eventually([&] {
        if (w->model().rowOf(idleId) < 0)
            return true;
        refreshNow(w);
        return false;
    })) << "the next snapshot no longer shows it";
    w->close();
}

// A login other than SYSDBA sees its own attachments only, as the server decides; the
// window says so where it cannot be missed.
TEST(SessionsOfAnOrdinaryLogin, TheWindowSaysItSeesOnlyItsOwnAttachments)
{
    ScratchDatabase db("health_sessions_user.fdb");
    const testsupport::OrdinaryUser watcher(db.connectionString(), "SESSIONS_WATCHER");
    const std::string& user = watcher.login().user;
    const fb::Attachment sysdbas = db.attach();   // an attachment the watcher is not shown

    testsupport::CountingPolling polling;
    actions::ActionContext context;
    context.polling = &polling;
    context.protocol = fb::TProtocol::TCP;
    context.serverName = TestServer::get().host;
    context.login = watcher.login();
    ScriptedDialogs dialogs;
    SessionsWindow* w = actions::ShowSessions(context, QString::fromStdString(db.path()));
    std::unique_ptr<SessionsWindow> owned(w);
    EXPECT_EQ(polling.pauses, 1) << "the first snapshot waited within a polling pause";
    EXPECT_TRUE(w->lblNotice->isVisible());
    EXPECT_TRUE(w->lblNotice->text().startsWith("The server shows " + QString::fromStdString(user) + " only the attachments of "))
        << w->lblNotice->text().toStdString();
    ASSERT_GE(w->model().rowCount(), 1);
    for (int r = 0; r < w->model().rowCount(); ++r)
        EXPECT_EQ(w->model().sessionAt(r).attachment.user, user) << "SYSDBA's attachment is not shown";
    EXPECT_EQ(polling.depth, 0);
}

VIGILO_QT_TEST_MAIN()
