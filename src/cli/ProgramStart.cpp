/*
 * Sets up output, Qt message filtering and signal handling for the whole process.
 */
#include "cli/ProgramStart.h"

#include "cli/StandardOutput.h"
#include "platform/TerminationSignals.h"

#include <QString>
#include <QtGlobal>

#include <iostream>

namespace cli {

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug, info and warning messages are dropped; after a fatal one Qt aborts the program once
    // this returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << message.toStdString() << "\n";
}

} // namespace

void startProgram()
{
    useCheckedStandardOutput();
    qInstallMessageHandler(quietMessages);
    platform::exitOnTerminationSignals();
}

} // namespace cli
