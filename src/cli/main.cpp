// vigilo-cli: the program's core for scripts and checks, without a window.
#include "cli/Command.h"
#include "cli/ProgramStart.h"
#include "cli/StandardOutput.h"
#include "fb/Client.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    cli::startProgram();
    // No command needs a platform, fonts or styles: print hands its run to vigilo-print.
    QCoreApplication app(argc, argv);
    const int result = cli::finishStandardOutput(cli::dispatch(QCoreApplication::arguments().mid(1)));
    // What the client library still holds is closed before the program ends. (Its own
    // handler of SIGINT and SIGTERM, which would start that from a thread of its own, never
    // runs: startProgram holds the signals back in every thread and takes them itself.)
    fb::shutdownClient();
    return result;
}
