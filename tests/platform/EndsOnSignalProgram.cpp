// Not a test by itself: the window program as it ends on a logout or a kill. It connects
// to the test server, so that the client library handles the signal too, raises SIGTERM,
// quits through its event loop and returns from main.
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
