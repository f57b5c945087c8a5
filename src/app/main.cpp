// Vigilo: watches and administers a Firebird server.
#include "app/VigiloForm.h"
#include "fb/Client.h"
#include "platform/ScreenFit.h"
#include "settings/VigiloGlb.h"
#include "settings/dstrutil.h"
#include "platform/Secrets.h"
#include "platform/TerminationSignals.h"
#include "platform/Wait.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The connection panel holds the default password from the start.
    platform::keepSecretsOutOfCoreDumps();
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    QApplication::setApplicationName(QStringLiteral("Vigilo"));
    QApplication::setApplicationDisplayName(QString());
    // The desktop entry and icon the desktop shows for the window.
    QApplication::setDesktopFileName(QStringLiteral(VIGILO_APP_ID));
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // A logout, kill or Ctrl+C ends the program in order: every window closes, the
    // main window's exit steps (the history) run.
    // A signal that comes while the splash shows ends the program too: the splash's own
    // event loop takes the quit, so the main loop is not entered afterwards.
    static bool ending = false;
    platform::quitOnTerminationSignals(&app, [] {
        ending = true;
        platform::cancelAllWaits();
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    // The history file's place is settled once, before the main window exists.
    ServerHistoryFile = DataFilePath(QStringLiteral(".HST"));

    int result = 0;
    {
        TVigiloFrm form;
        form.FormShow();
        if (!ending) {
            form.show();
            result = app.exec();
        }
    }
    // After a signal the client library closes its connections from a thread of its own;
    // the program ends once that is done, not in the middle of it. The shutdown also ends
    // the calls of work that was cancelled while it waited for the server, whose threads
    // are joined then: none outlives main.
    fb::shutdownClient();
    platform::finishAbandonedWork();
    return result;
}
