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
    // After Ctrl-C the client library closes its connections from a thread of its own; the
    // tool ends once that is done, not in the middle of it.
    fb::shutdownClient();
    return result;
}
