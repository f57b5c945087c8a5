// vigilo-cli: the program's core for scripts and checks, without a window.
#include "cli/CliCommon.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QApplication>

#include <cstring>
#include <iostream>

namespace {

void printUsage()
{
    std::cerr << "usage: vigilo-cli COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const cli::Command& c : cli::commands())
        std::cerr << "  " << c.usage << "\n";
}

} // namespace

// Only real failures of the toolkit reach stderr; its notes about the environment
// (runtime folders and the like) would mix with the command's own messages.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << message.toStdString() << "\n";
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietMessages);
    platform::exitOnTerminationSignals();
    // Printing needs fonts, paint devices and the editor widget, so the tool runs an application on the
    // offscreen platform unless a platform was chosen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("help")) {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }
    QString name = args.takeFirst();
    for (const cli::Command& c : cli::commands()) {
        if (name != QLatin1String(c.name))
            continue;
        try {
            return c.run(args);
        } catch (const cli::UsageError& e) {
            std::cerr << "vigilo-cli " << c.name << ": " << e.what() << "\nusage: vigilo-cli " << c.usage << "\n";
            return 2;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "vigilo-cli: unknown command " << name.toStdString() << "\n";
    printUsage();
    return 2;
}
