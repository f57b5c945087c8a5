// At 125 % on a laptop's screen of 1600 by 1000 pixels (120 dpi, QT_SCALE_FACTOR=1.25: a
// screen of 1024 by 640 of the program's pixels), every window and dialog the program opens
// stands inside the screen's available area with its frame: the windows of the database
// menu against the real test server, the program's own windows and the dialogs. The screen
// is the offscreen platform's, set by the test's environment (screen-1600x1000.json).
#include "actions/BackupDialog.h"
#include "actions/DBStatistikFrm.h"
#include "actions/PropertiesDialog.h"
#include "actions/RestoreDialog.h"
#include "actions/SessionsWindow.h"
#include "actions/ShutdownDialog.h"
#include "actions/StatisticsAnalysis.h"
#include "actions/AnalysisWindow.h"
#include "actions/TraceWindow.h"
#include "actions/TransactionHealthDlg.h"
#include "actions/ValidationDialog.h"
#include "app/VigiloAboutForm.h"
#include "app/VigiloForm.h"
#include "platform/ScreenFit.h"
#include "support/ActionTests.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "textview/IBPageSetup.h"
#include "textview/IBPrintPreview.h"
#include "textview/IBVerboseFrm.h"
#include "tools/frmuAddTool.h"
#include "tools/frmuTools.h"
#include "users/ListIBUserFrm.h"
#include "users/frmUserInformationU.h"

#include <QScreen>

#include <functional>
#include <memory>

using testsupport::TestServer;

namespace {

QString text(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// The screen of the report: 1600 by 1000 device pixels at a pixel ratio of 1.5625.
void expectTheLaptopScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->geometry().size(), QSize(1024, 640)) << "run with the test's environment";
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5625);
}

// Shows the window as its opener does, lets it settle and checks its frame against the screen.
void expectInsideTheScreen(QWidget* window, const char* what)
{
    SCOPED_TRACE(what);
    if (!window->isVisible())
        window->show();
    QCoreApplication::processEvents();
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << what << ": " << text(frame).toStdString() << " on a screen of "
                                           << text(available).toStdString();
    // Nothing of it left out: its layout fits what it got.
    EXPECT_LE(window->minimumSizeHint().width(), window->width()) << what;
    EXPECT_LE(window->minimumSizeHint().height(), window->height()) << what;
}

actions::ActionContext serverContext(QWidget* owner, PollingControl* polling)
{
    const TestServer& s = TestServer::get();
    return {owner, polling, fb::TProtocol::TCP, s.host, s.login};
}

} // namespace

TEST(ScreenFit, TheDatabaseWindowsOpenInsideTheScreen)
{
    expectTheLaptopScreen();
    testsupport::ScriptedDialogs dialogs;
    QWidget owner;
    testsupport::CountingPolling polling;
    const actions::ActionContext context = serverContext(&owner, &polling);
    const QString employee = QString::fromStdString(TestServer::get().localPath("employee.fdb"));

    const struct {
        const char* what;
        std::function<QWidget*()> open;
    } windows[] = {
        {"Sessions", [&] { return actions::ShowSessions(context, employee); }},
        {"Statistics analysis", [&] { return actions::ShowStatisticsAnalysis(context, employee); }},
        {"Trace slow statements", [&] { return actions::ShowTrace(context, employee); }},
        {"Transaction health", [&] { return actions::ShowTransactionHealth(context, employee); }},
    };
    for (const auto& w : windows) {
        std::unique_ptr<QWidget> window(w.open());
        ASSERT_TRUE(window) << w.what << ": " << dialogs.texts().join(QLatin1Char('|')).toStdString();
        expectInsideTheScreen(window.get(), w.what);
        window->close();
    }
}

TEST(ScreenFit, TheProgramsWindowsAndDialogsOpenInsideTheScreen)
{
    expectTheLaptopScreen();
    testsupport::ScriptedDialogs dialogs;
    QWidget owner;
    testsupport::CountingPolling polling;
    const actions::ActionContext context = serverContext(&owner, &polling);
    const QString database = QStringLiteral("/data/employee.fdb");
    fb::HeaderPage header;
    header.pageSize = 8192;

    const struct {
        const char* what;
        std::function<QWidget*()> make;
    } windows[] = {
        {"main window", [] { return new TVigiloFrm; }},
        {"text window, restored",
         [] {
             auto* w = new TfrmVerbose;
             w->setWindowState(Qt::WindowNoState);
             return w;
         }},
        {"Page Setup", [] { return new TPageSetupDlg; }},
        {"Print Preview", [] { return new TTestPrintPreviewDlg; }},
        {"DB Statistik", [] { return new TFrmDBStatistik; }},
        {"User Information", [] { return new TfrmUserInformation; }},
        {"users list", [] { return new TFrmListIBUser; }},
        {"Tools", [] { return new TfrmTools; }},
        {"tool properties", [] { return new TfrmAddTools; }},
        {"About", [] { return new TVigiloAboutFrm; }},
        {"Backup", [&] { return new actions::BackupDialog(context, database); }},
        {"Restore", [&] { return new actions::RestoreDialog(context, database); }},
        {"Validate", [&] { return new actions::ValidationDialog(database, 3); }},
        {"Shutdown", [&] { return new actions::ShutdownDialog(context, database, header, std::nullopt); }},
        {"Properties", [&] { return new actions::PropertiesDialog(context, database, maintenance::DatabaseProperties{header, std::nullopt}); }},
    };
    for (const auto& w : windows) {
        std::unique_ptr<QWidget> window(w.make());
        expectInsideTheScreen(window.get(), w.what);
        window->hide();
    }
}

// Where a window goes: shrunk to the area with its frame, down to its minimum size; moved
// inside, a window larger than the area with its title bar on the screen.
TEST(ScreenFit, TheGeometryOfAWindowThatDoesNotFit)
{
    const QRect available(0, 30, 1024, 610);   // a panel of 30 pixels at the top
    const QMargins frame(2, 24, 2, 2);
    const struct {
        const char* what;
        QRect at;       // the frame now
        QSize minimum;
        QRect fitted;   // the geometry without the frame
    } cases[] = {
        {"inside: stays", QRect(100, 100, 600, 400), QSize(), QRect(102, 124, 596, 374)},
        {"too large: the area", QRect(0, 0, 1124, 664), QSize(), QRect(2, 54, 1020, 584)},
        {"off to the right: moved in", QRect(900, 100, 600, 400), QSize(), QRect(426, 124, 596, 374)},
        {"above the panel: moved below", QRect(100, 0, 600, 400), QSize(), QRect(102, 54, 596, 374)},
        {"its minimum larger than the area: the title bar on the screen", QRect(50, 50, 1300, 900),
         QSize(1200, 700), QRect(2, 54, 1200, 700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect fitted = platform::fittedGeometry(c.at, frame, c.minimum, available);
        EXPECT_EQ(fitted, c.fitted) << text(fitted).toStdString();
    }
}

VIGILO_QT_TEST_MAIN()
