// vigilo-cli print: a text file through the text window's print engine into a PDF file. The
// engine is the desktop program's; vigilo-cli, which needs no display, hands the run to the
// helper vigilo-print that comes with it (cli/PrintCommand.h).
#include "cli/Command.h"
#include "cli/PrintCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

// Where the helper may be: beside the running program (the build tree), then in the libexec
// folder of the prefix it runs from (VIGILO_PRINT_HELPER_DIR, relative to the installed
// programs' folder: an installation below any prefix finds its own helper).
QStringList helperCandidates()
{
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QStringLiteral("/vigilo-print"),
            QDir::cleanPath(here + QStringLiteral("/" VIGILO_PRINT_HELPER_DIR "/vigilo-print"))};
}

// The arguments as the helper's parser takes them: every option in the --name=VALUE form and
// the file after "--", so that no value and no file name is read as an option.
QStringList helperArguments(const cli::Invocation& call)
{
    QStringList args{QStringLiteral("--pdf=") + call.value("pdf")};
    for (const char* option : {"title", "paper"})
        if (call.isSet(option))
            args << QStringLiteral("--%1=%2").arg(QLatin1String(option), call.value(option));
    return args << QStringLiteral("--") << call.arguments();
}

int runPrint(const cli::Invocation& call)
{
    cli::checkPrintArguments(call);
    const QStringList candidates = helperCandidates();
    for (const QString& helper : candidates) {
        const QFileInfo info(helper);
        if (!info.isFile() || !info.isExecutable())
            continue;
        std::vector<QByteArray> encoded{QFile::encodeName(helper)};
        for (const QString& a : helperArguments(call))
            encoded.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& a : encoded)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::cout.flush();
        ::execv(argv.front(), argv.data());
        throw std::runtime_error("cannot start " + helper.toStdString() + ": " + std::strerror(errno));
    }
    throw std::runtime_error("printing comes with the desktop package vigilo, which is not installed here "
                             "(its helper vigilo-print is neither " + candidates[0].toStdString() + " nor "
                             + candidates[1].toStdString() + ")");
}

const cli::Registration registration(cli::printCommand(&runPrint));

} // namespace
