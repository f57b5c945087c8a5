// vigilo-cli: the program's core for scripts and checks, without a window.
#include "cli/Command.h"
#include "cli/StandardOutput.h"
#include "fb/Client.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>
#include <memory>

// Only real failures of the toolkit reach stderr; its notes about the environment
// (runtime folders and the like) would mix with the command's own messages.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << message.toStdString() << "\n";
}

int main(int argc, char** argv)
{
    cli::useCheckedStandardOutput();
    qInstallMessageHandler(quietMessages);
    platform::exitOnTerminationSignals();
    // Printing needs fonts, paint devices and the editor widget, so that command runs an
    // application on the offscreen platform unless a platform was chosen. The others need no
    // platform, fonts or styles and start without them.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    std::unique_ptr<QCoreApplication> app;
    if (cli::paints(arguments)) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int result = cli::finishStandardOutput(cli::dispatch(QCoreApplication::arguments().mid(1)));
    // After Ctrl-C the client library closes its connections from a thread of its own; the
    // tool ends once that is done, not in the middle of it.
    fb::shutdownClient();
    return result;
}
