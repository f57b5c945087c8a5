// The windows that work on the server end with the session they were opened in, against the
// real test server: on Disconnect the sessions window, the transaction health dialog and the
// trace window stop, let go of what they hold on the server and close, End attachment and
// Cancel statement no longer act, and a wait for the server in progress is cancelled; after a
// new Connect as another login nothing of the first login's is left on the database. A
// maintenance run in a text window is asked to stop, and a modal dialog is closed.
#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "actions/PropertiesDialog.h"
#include "actions/SessionsWindow.h"
#include "actions/TraceRun.h"
#include "actions/TraceWindow.h"
#include "actions/TransactionHealthDlg.h"
#include "app/VigiloForm.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/ErrorDisplay.h"
#include "platform/Wait.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "textview/IBVerboseFrm.h"
#include "trace/TraceSession.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// Polls until `done` holds, letting the event loop run, for at most 30 s.
bool eventually(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 30'000);
}

void deleteClosed()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int64_t currentConnection(fb::Attachment& att)
{
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, "select current_connection from rdb$database");
    EXPECT_TRUE(q.fetch());
    return q.integer(0);
}

class SessionEnd : public ::testing::Test {
protected:
    // The database stays attached, so that the server lists it; the window connects as
    // SYSDBA and does not poll between the steps of the test.
    void open(const std::string& fileName)
    {
        db = std::make_unique<ScratchDatabase>(fileName);
        keep = db->attach();
        keepId = currentConnection(keep);
        path = QString::fromStdString(db->path());
        testsupport::fillConnectionPanel(window);
        window.connectBtn()->click();
        window.stopBtn()->click();
        ASSERT_TRUE(window.session().isOpen()) << dialogs.texts().join('\n').toStdString();
    }

    // The attachments to the database other than the test's own ones (the one kept and the
    // one asking), with their user, as one snapshot.
    QStringList othersOnDatabase(const std::vector<int64_t>& alsoOurs = {})
    {
        fb::Attachment ask = db->attach();
        fb::Transaction tr(ask, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select mon$attachment_id, trim(mon$user) from mon$attachments "
                            "where mon$system_flag = 0 and mon$attachment_id <> current_connection");
        QStringList others;
        while (q.fetch()) {
            const int64_t id = q.integer(0);
            if (id == keepId || std::find(alsoOurs.begin(), alsoOurs.end(), id) != alsoOurs.end())
                continue;
            others << QStringLiteral("%1 %2").arg(id).arg(QString::fromStdString(q.text(1)));
        }
        return others;
    }

    ScriptedDialogs dialogs;
    TVigiloFrm window;
    std::unique_ptr<ScratchDatabase> db;
    fb::Attachment keep;
    int64_t keepId = 0;
    QString path;
};

} // namespace

// The sessions window holds an attachment of its own and refreshes by itself: Disconnect ends
// both, and its End attachment, triggered in the moment before the window goes, ends nothing.
TEST_F(SessionEnd, DisconnectEndsTheSessionsWindowAndItsAttachment)
{
    open("session_end_sessions.fdb");
    fb::Attachment victim = db->attach();
    const int64_t victimId = currentConnection(victim);
    QPointer<actions::SessionsWindow> w = actions::ShowSessions(window.actionContext(), path);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->selectAttachment(victimId));
    ASSERT_TRUE(w->EndAttachmentCmd->isEnabled());
    ASSERT_FALSE(othersOnDatabase({victimId}).isEmpty()) << "the window's own attachment";

    // Disconnect from inside the event loop, the way the button runs it, and act on the
    // window before it is deleted.
    bool endOffered = true;
    QTimer::singleShot(0, &window, [&] {
        window.disconnectBtn()->click();
        if (w) {
            endOffered = w->EndAttachmentCmd->isEnabled() || w->CancelStatementCmd->isEnabled()
                      || w->RefreshCmd->isEnabled();
            dialogs.answers.push_back(platform::Yes);
            platform::guarded([&] { w->EndAttachmentCmdExecute(); });
        }
    });
    ASSERT_TRUE(eventually([&] { return !window.session().isOpen(); }));
    deleteClosed();
    EXPECT_FALSE(endOffered) << "a window of an ended session offers nothing on the server";
    EXPECT_FALSE(w) << "the sessions window closed with its session";
    EXPECT_TRUE(eventually([&] { return othersOnDatabase({victimId}).isEmpty(); }))
        << othersOnDatabase({victimId}).join(", ").toStdString();
    EXPECT_TRUE(othersOnDatabase().contains(QStringLiteral("%1 SYSDBA").arg(victimId)))
        << "the attachment chosen before Disconnect was not ended";
    for (const auto& m : dialogs.messages)
        EXPECT_FALSE(m.text.contains("End attachment")) << "no question after Disconnect: " << m.text.toStdString();
}

// A new Connect as another login finds nothing of the first login's: the window of the first
// session is gone, and no attachment of SYSDBA's (other than the test's own) is on the database.
TEST_F(SessionEnd, AnotherLoginInheritsNoWindowOfTheFirst)
{
    open("session_end_login.fdb");
    const testsupport::OrdinaryUser other(db->connectionString(), "SESSION_END_OTHER");
    QPointer<actions::SessionsWindow> w = actions::ShowSessions(window.actionContext(), path);
    ASSERT_TRUE(w);
    window.disconnectBtn()->click();
    testsupport::fillConnectionPanel(window, TestServer::get().host, other.login());
    window.connectBtn()->click();
    window.stopBtn()->click();
    ASSERT_TRUE(window.session().isOpen()) << dialogs.texts().join('\n').toStdString();
    deleteClosed();
    EXPECT_FALSE(w) << "the window of SYSDBA's session is gone";
    EXPECT_TRUE(window.findChildren<actions::SessionsWindow*>().isEmpty());
    EXPECT_TRUE(eventually([&] { return othersOnDatabase().filter(QStringLiteral(" SYSDBA")).isEmpty(); }))
        << othersOnDatabase().join(", ").toStdString();
}

// The health dialog closes, and its End attachment is not offered in the moment before.
TEST_F(SessionEnd, DisconnectClosesTheHealthDialog)
{
    open("session_end_health.fdb");
    QPointer<actions::TransactionHealthDlg> dialog = actions::ShowTransactionHealth(window.actionContext(), path);
    ASSERT_TRUE(dialog);
    bool offered = true;
    QTimer::singleShot(0, &window, [&] {
        window.disconnectBtn()->click();
        if (dialog)
            offered = dialog->btnEndAttachment->isEnabled() || dialog->btnRefresh->isEnabled();
    });
    ASSERT_TRUE(eventually([&] { return !window.session().isOpen(); }));
    deleteClosed();
    EXPECT_FALSE(offered);
    EXPECT_FALSE(dialog) << "the dialog closed with its session";
    EXPECT_TRUE(eventually([&] { return othersOnDatabase().isEmpty(); })) << othersOnDatabase().join(", ").toStdString();
}

// A trace session that runs stops on the server before the window goes.
TEST_F(SessionEnd, DisconnectStopsTheTraceSession)
{
    open("session_end_trace.fdb");
    QPointer<actions::TraceWindow> w = actions::ShowTrace(window.actionContext(), path);
    ASSERT_TRUE(w);
    QSignalSpy started(w.data(), &actions::TraceWindow::started);
    w->StartCmdExecute();
    ASSERT_TRUE(started.wait(30'000)) << w->lblStatus->text().toStdString();
    const int64_t id = w->run()->sessionId();
    const maintenance::Server server{fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
    auto listed = [&] {
        for (const trace::SessionInfo& s : trace::listSessions(server))
            if (s.id == id)
                return true;
        return false;
    };
    ASSERT_TRUE(listed());
    window.disconnectBtn()->click();
    deleteClosed();
    EXPECT_FALSE(w) << "the trace window closed with its session";
    EXPECT_FALSE(listed()) << "its trace session stopped before the window went";
}

// A wait for the server (reading metadata, an analysis, …) in progress when the session ends
// is cancelled, and the context of an ended session sends nothing more.
TEST_F(SessionEnd, AWaitForTheServerEndsWithTheSession)
{
    open("session_end_wait.fdb");
    const actions::ActionContext context = window.actionContext();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &window, [&] {
        if (platform::waiting() && window.session().isOpen())
            window.DisconnectBtnClick();
    });
    probe.start(0);
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    bool cancelled = false;
    try {
        actions::waitForServer(context, QStringLiteral("Reading metadata\u2026"), [givenUp](platform::WorkControl& c) {
            // Ends when cancelled, or on its own after a generous bound, so that a missing
            // cancel fails the test rather than hanging it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!c.cancelRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            *givenUp = !c.cancelRequested();
            return 0;
        });
    } catch (const platform::Cancelled&) {
        cancelled = true;
    }
    probe.stop();
    EXPECT_TRUE(cancelled) << "the session's end cancelled the wait";
    EXPECT_FALSE(window.session().isOpen());

    bool ran = false;
    EXPECT_THROW(actions::waitForServer(context, QStringLiteral("Reading\u2026"),
                                        [&ran](platform::WorkControl&) { ran = true; return 0; }),
                 platform::Cancelled);
    EXPECT_FALSE(ran) << "nothing is sent for an ended session";
}

// A modal dialog of the session (Properties) closes without changing anything.
TEST_F(SessionEnd, AModalDialogClosesWithTheSession)
{
    open("session_end_properties.fdb");
    bool seen = false;
    bool forced = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &window, [&] {
        auto* dialog = qobject_cast<actions::PropertiesDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!seen) {
            seen = true;
            window.DisconnectBtnClick();
        } else {
            forced = true;   // still open: the test fails below rather than hanging
            dialog->reject();
        }
    });
    probe.start(10);
    bool dialogClosedBySession = false;
    QTimer::singleShot(0, &window, [&] {
        platform::guarded([&] { actions::ShowProperties(window.actionContext(), path); });
        dialogClosedBySession = seen && !window.session().isOpen();
    });
    ASSERT_TRUE(eventually([&] { return seen && !QApplication::activeModalWidget(); }));
    probe.stop();
    EXPECT_TRUE(dialogClosedBySession);
    EXPECT_FALSE(forced) << "the dialog stayed open after its session ended";
}

// A maintenance run in its text window is asked to stop when its session ends, and the window
// says why; no server needed: the run waits for the stop.
TEST(SessionEndRun, AMaintenanceRunStopsAndTheWindowSaysSo)
{
    session::Session session;
    session.open(session::Connection{}, fb::Service());
    QWidget owner;
    actions::ActionContext context{&owner, nullptr, fb::TProtocol::Local, {}, {}, &session, session.number()};
    auto* window = new TfrmVerbose(&owner);
    window->show();
    auto* run = new actions::MaintenanceRun(
        window, QStringLiteral("Backup"), QStringLiteral("Backup"), nullptr,
        [](maintenance::Observer& observer) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!observer.stopRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::string(observer.stopRequested() ? "stopped" : "not stopped");
        },
        [](const QString&) {});
    actions::whenSessionEnds(context, run, [run] { run->stopDisconnected(); });
    QSignalSpy ended(run, &actions::MaintenanceRun::ended);
    session.end();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30'000));
    const QStringList lines = window->lines().ToStringList();
    EXPECT_TRUE(lines.contains(QStringLiteral("Disconnected from the server: the backup is stopped.")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("stopped"))) << lines.join('\n').toStdString();
}

VIGILO_QT_TEST_MAIN()
