// The main window while its server goes away and comes back: a server instance of the
// test's own is stopped and started for real.
#include "app/ElidingLabel.h"
#include "app/VigiloForm.h"
#include "support/ConnectionPanel.h"
#include "support/PrivateServer.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

using testsupport::PrivateServer;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

void connectTo(TVigiloFrm& w, const std::string& host)
{
    testsupport::fillConnectionPanel(w, host, TestServer::get().login);
    w.connectBtn()->click();
}

QString status(const TVigiloFrm& w)
{
    return w.statusLine()->fullText();
}

bool treeIsBuilt(const TVigiloFrm& w)
{
    return w.serverPropertiesNode()->childCount() == 3 && w.attachedDatabasesNode()->childCount() >= 1;
}

// With VIGILO_SCREENSHOTS set to a folder, the window is shown and pictured there.
void picture(TVigiloFrm& w, const char* name)
{
    const QString dir = qEnvironmentVariable("VIGILO_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    w.show();
    QTest::qWait(50);
    w.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

} // namespace

TEST(ServerRestart, PollingRidesOutARestartAndShowsTheErrorOnce)
{
    PrivateServer server("restart-" + std::to_string(::getpid()));
    ScriptedDialogs dialogs;
    TVigiloFrm w;
    w.resize(900, 500);
    connectTo(w, server.host);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(treeIsBuilt(w));
    EXPECT_TRUE(status(w).startsWith(QString::fromStdString(TestServer::get().login.user) + " on "
                                     + QString::fromStdString(server.host) + " (TCP)"))
        << status(w).toStdString();
    EXPECT_TRUE(status(w).contains("last refresh at")) << status(w).toStdString();

    // Short ticks, so that the test waits for several of them rather than for minutes.
    w.session().pollingTimer().setInterval(100);
    QSignalSpy ticks(&w.session().pollingTimer(), &QTimer::timeout);

    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.empty(); }, 20000));
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_FALSE(w.session().service().isAttached()) << "the lost attachment is released";
    // Every tick while the server is down tries to attach again; none shows another box.
    ticks.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 5; }, 20000));
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(status(w).contains("server unreachable since")) << status(w).toStdString();
    EXPECT_TRUE(w.session().pollingTimer().isActive());
    EXPECT_TRUE(w.disconnectBtn()->isEnabled());
    picture(w, "server_down.png");

    // Back again: the next tick attaches and rebuilds the tree without anyone's help.
    const std::string host = server.host;
    server.start();
    ASSERT_EQ(server.host, host) << "the server came back on another port";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.session().service().isAttached() && treeIsBuilt(w); }, 20000))
        << status(w).toStdString();
    EXPECT_TRUE(status(w).contains("last refresh at")) << status(w).toStdString();
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.session().pollingTimer().isActive());
    picture(w, "server_back.png");

    // A second outage is a new one: its error shows again.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 2; }, 20000));
    w.disconnectBtn()->click();
    EXPECT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join('\n').toStdString();
}

// Nobody answers the error box of an outage: the ticks go on under it, and the first one
// after the server is back closes it and brings back the tree and the status line.
TEST(ServerRestart, AnUnansweredErrorBoxLeavesPollingOnAndGoesWithTheServersReturn)
{
    PrivateServer server("unattended-" + std::to_string(::getpid()));
    ScriptedDialogs dialogs;
    TVigiloFrm w;
    w.resize(900, 500);
    connectTo(w, server.host);
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_TRUE(treeIsBuilt(w));
    w.session().pollingTimer().setInterval(100);
    QSignalSpy ticks(&w.session().pollingTimer(), &QTimer::timeout);

    // What the user away from the screen would see, while the box stays open.
    bool boxShown = false, recovered = false;
    qsizetype ticksToRecover = 0;
    dialogs.whileNextBoxOpen = [&] {
        boxShown = true;
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
        EXPECT_EQ(dialogs.messages[0].caption, "Vigilo");
        ASSERT_TRUE(w.session().pollingTimer().isActive()) << "polling stopped under the error box";
        ticks.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 20000)) << "no tick under the error box";
        EXPECT_EQ(dialogs.openCount(), 1) << "the box stays while the server is away";
        EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(status(w).contains("server unreachable since")) << status(w).toStdString();
        picture(w, "server_down_box_open.png");

        const std::string host = server.host;
        server.start();
        ASSERT_EQ(server.host, host) << "the server came back on another port";
        ticks.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.openCount() == 0 && treeIsBuilt(w); }, 20000))
            << "the box is still open or the tree not back: " << status(w).toStdString();
        ticksToRecover = ticks.size();
        recovered = true;
    };
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxShown; }, 20000));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(ticksToRecover, 1) << "the recovery shows at the first tick that finds the server";
    EXPECT_TRUE(w.session().service().isAttached());
    EXPECT_TRUE(status(w).contains("last refresh at")) << status(w).toStdString();
    EXPECT_TRUE(status(w).contains("the server was unreachable from")) << status(w).toStdString();
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.session().pollingTimer().isActive());
    picture(w, "server_back_box_closed.png");
    w.disconnectBtn()->click();
}

TEST(ServerRestart, DisconnectCompletesWhenTheServerDroppedTheAttachment)
{
    PrivateServer server("dropped-" + std::to_string(::getpid()));
    ScriptedDialogs dialogs;
    TVigiloFrm w;

    // Dropped behind the window's back: the detach itself meets the closed connection.
    connectTo(w, server.host);
    ASSERT_TRUE(w.session().service().isAttached()) << dialogs.texts().join('\n').toStdString();
    server.stop();
    w.disconnectBtn()->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.connectBtn()->isEnabled());
    EXPECT_FALSE(w.disconnectBtn()->isEnabled());
    EXPECT_FALSE(w.session().pollingTimer().isActive());
    EXPECT_EQ(w.serverPropertiesNode()->childCount(), 0);
    EXPECT_EQ(status(w), "Not connected");

    // Already noticed by a tick, which showed the error and released the attachment.
    server.start();
    connectTo(w, server.host);
    ASSERT_TRUE(w.session().service().isAttached()) << dialogs.texts().join('\n').toStdString();
    server.stop();
    w.PoolingTimerTimer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    w.disconnectBtn()->click();
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(w.connectBtn()->isEnabled());
    EXPECT_FALSE(w.disconnectBtn()->isEnabled());
}

VIGILO_QT_TEST_MAIN()
