// The server-name history of the main window against the real test server: a name is
// added after a successful connect and offered again after a restart.
#include "app/VigiloForm.h"
#include "settings/VigiloGlb.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"

#include "platform/FileTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using testsupport::TestServer;

namespace {

// Keeps the order shown in the box, so comparing the result with a list checks the sorting as well
// as the names.
QStringList itemsOf(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class MainWindowHistory : public ::testing::Test {
protected:
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QString host = QString::fromStdString(TestServer::get().host);

    // A window reads this global's file while it is constructed and writes it when it is
    // destroyed, so the path must be set before the first TVigiloFrm exists. TearDown runs before
    // `dir` is destroyed and removes the folder.
    void SetUp() override { ServerHistoryFile = dir.path() + "/vigilo.HST"; }
    void TearDown() override { ServerHistoryFile.clear(); }

    static void connectTo(TVigiloFrm& w, const QString& server, const QString& password)
    {
        w.protocolCombo()->setCurrentIndex(3);   // TCP
        w.serverNameEdit()->setEditText(server);
        w.userNameEdit()->setText(QString::fromStdString(TestServer::get().login.user));
        w.passWordEdit()->setText(password);
        w.connectBtn()->click();
    }
};

TEST_F(MainWindowHistory, ConnectedServersAreOfferedAfterARestart)
{
    // The names stand out of order here, so the sorted list expected below can only come from the
    // window.
    filetest::write(ServerHistoryFile, "zeta\r\nAlpha\r\n");
    const QString password = QString::fromStdString(TestServer::get().login.password);
    {
        TVigiloFrm w;
        EXPECT_EQ(itemsOf(w.serverNameEdit()), QStringList({"Alpha", "zeta"}));
        EXPECT_EQ(w.serverNameEdit()->currentText(), "") << "the box starts without a name";

        // A refused login adds nothing.
        connectTo(w, host, password + "x");
        // This one message is the refusal. The count is still 1 after the two good connects, which
        // shows that they raised none.
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(itemsOf(w.serverNameEdit()), QStringList({"Alpha", "zeta"}));

        connectTo(w, host, password);
        ASSERT_TRUE(w.session().service().isAttached()) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(w.serverNameEdit()->currentText(), host);
        w.disconnectBtn()->click();
        connectTo(w, host.toUpper(), password);   // the same name in other letters is not added again
        w.disconnectBtn()->click();
        EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
        // The host is expected in the middle, so the test server's name has to sort between the
        // other two: localhost does, a name that starts with a digit does not.
        EXPECT_EQ(itemsOf(w.serverNameEdit()), QStringList({"Alpha", host, "zeta"}));
        EXPECT_EQ(filetest::read(ServerHistoryFile), "zeta\r\nAlpha\r\n") << "written only at the end";
    }
    // The window was destroyed at the brace above, and that wrote the sorted list: with localhost,
    // the lines Alpha, localhost and zeta, each ended by CR LF.
    EXPECT_EQ(filetest::read(ServerHistoryFile), ("Alpha\r\n" + host + "\r\nzeta\r\n").toUtf8());

    TVigiloFrm again;
    EXPECT_EQ(itemsOf(again.serverNameEdit()), QStringList({"Alpha", host, "zeta"}));
}

TEST_F(MainWindowHistory, NoFileGivesAnEmptyListAndAnEmptyFileAtExit)
{
    {
        TVigiloFrm w;
        EXPECT_EQ(w.serverNameEdit()->count(), 0);
    }
    EXPECT_TRUE(QFileInfo::exists(ServerHistoryFile));
    EXPECT_EQ(QFileInfo(ServerHistoryFile).size(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowHistory, AHistoryThatCannotBeWrittenIsReportedAtExit)
{
    // QTemporaryDir creates only its own folder, so missing-folder does not exist and the write at
    // exit fails. The single message is counted over construction and destruction together, so
    // reading the absent file has to stay silent.
    ServerHistoryFile = dir.path() + "/missing-folder/vigilo.HST";
    {
        TVigiloFrm w;
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages[0].text.contains(dir.path() + "/missing-folder")) << dialogs.texts()[0].toStdString();
}

} // namespace

VIGILO_QT_TEST_MAIN()
