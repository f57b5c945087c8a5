// Not a test by itself: the window program as it ends on a logout or a kill. It connects
// to the test server, so that the client library handles the signal too, raises SIGTERM,
// quits through its event loop and returns from main.
#include "app/VigiloForm.h"
#include "fb/Client.h"
#include "platform/TerminationSignals.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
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
        const auto& s = testsupport::TestServer::get();
        TVigiloFrm window;
        window.ProtocolCombo->setCurrentIndex(3);
        window.ServerNameEdit->setEditText(QString::fromStdString(s.host));
        window.UserNameEdit->setText(QString::fromStdString(s.login.user));
        window.PassWordEdit->setText(QString::fromStdString(s.login.password));
        window.show();
        window.ConnectBtnClick();
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });   // the signal never came
        result = app.exec();
    }
    fb::shutdownClient();
    return result;
}
