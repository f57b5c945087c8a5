// Not a test by itself: a window connected to the test server, ended by SIGTERM with the
// program's handling of the signals and its last call, so that the client library's own
// handling of the signal runs too. (The program itself is started and ended by signals in
// TheProgramEndsInOrderOnEachSignal; only it cannot be connected without a user.)
#include "app/VigiloForm.h"
#include "fb/Client.h"
#include "platform/TerminationSignals.h"
#include "support/ConnectionPanel.h"

#include <QApplication>
#include <QTimer>

#include <csignal>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::quitOnTerminationSignals(&app, [] {
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    int result = 0;
    {
        TVigiloFrm window;
        testsupport::fillConnectionPanel(window);
        window.show();
        window.ConnectBtnClick();
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });   // the signal never came
        result = app.exec();
    }
    fb::shutdownClient();
    return result;
}
