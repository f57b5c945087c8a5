// How the program's windows look to the window manager: modal dialogs offer no minimise
// or maximise button, the windows of the statistics and the dialogs around them have an
// icon, and the About box (which is also the
// splash before the main window is placed) is centred on the screen.
#include "actions/DBStatistikFrm.h"
#include "app/VigiloAboutForm.h"
#include "support/QtTestMain.h"
#include "textview/IBPageSetup.h"
#include "textview/IBVerboseFrm.h"
#include "tools/frmuAddTool.h"
#include "tools/frmuTools.h"
#include "users/ListIBUserFrm.h"
#include "users/frmUserInformationU.h"

#include <QScreen>

#include <functional>
#include <memory>

TEST(DialogLook, ModalDialogsHaveACloseBoxOnlyAndEveryWindowAnIcon)
{
    const struct {
        const char* name;
        std::function<QWidget*()> make;
        bool modalDialog;
        bool icon;   // one of its own (the tools dialogs show the platform's)
    } windows[] = {
        {"DB Statistik", [] { return new TFrmDBStatistik; }, true, true},
        {"Page Setup", [] { return new TPageSetupDlg; }, true, true},
        {"About", [] { return new TVigiloAboutFrm; }, true, false},
        {"User Information", [] { return new TfrmUserInformation; }, true, true},
        {"users list", [] { return new TFrmListIBUser; }, true, true},
        {"Tools", [] { return new TfrmTools; }, true, false},
        {"tool properties", [] { return new TfrmAddTools; }, true, false},
        {"text window (statistics and the others)", [] { return new TfrmVerbose; }, false, true},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<QWidget> window(w.make());
        if (w.icon) {
            EXPECT_FALSE(window->windowIcon().isNull());
        }
        if (!w.modalDialog)
            continue;
        const Qt::WindowFlags flags = window->windowFlags();
        // Without the customize hint the window manager would choose the buttons itself.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

TEST(DialogLook, TheSplashIsCentredOnTheScreen)
{
    // The main window, not yet placed, is the splash's parent.
    QWidget owner;
    owner.setGeometry(0, 0, 200, 150);
    TVigiloAboutFrm splash(&owner);
    splash.IsSplash = true;
    splash.show();
    QApplication::processEvents();
    const QPoint screenCentre = splash.screen()->availableGeometry().center();
    const QPoint centre = splash.frameGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " against " << screenCentre.x() << "," << screenCentre.y();
    splash.close();
}

VIGILO_QT_TEST_MAIN()
