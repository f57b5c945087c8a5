// vigilo-print: the run of vigilo-cli print, in the desktop package (installed in its libexec
// folder). vigilo-cli hands it its arguments; it parses them with the same description and
// prints the file through a new text window's print engine, never shown, into a PDF file.
#include "cli/Command.h"
#include "cli/PrintCommand.h"
#include "cli/ProgramStart.h"
#include "cli/StandardOutput.h"

#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"
#include "textview/TextFiles.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>

#include <iostream>
#include <stdexcept>

namespace {

const struct {
    const char* name;
    QPageSize::PageSizeId id;
} PaperSizes[] = {{"A3", QPageSize::A3},         {"A4", QPageSize::A4},       {"A5", QPageSize::A5},
                  {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Executive", QPageSize::Executive}};

// The paper size of one of cli::paperNames().
QPageSize pageSizeNamed(const QString& name)
{
    for (const auto& s : PaperSizes)
        if (name == QLatin1String(s.name))
            return QPageSize(s.id);
    throw std::logic_error("no page size for the paper " + name.toStdString());
}

int runPrint(const cli::Invocation& call)
{
    cli::checkPrintArguments(call);
    const QString pdf = call.value("pdf");
    const QString fileName = call.arguments().front();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QString why = file.errorString();   // "No such file or directory"
        if (why.size() > 1 && why[1].isLower())
            why[0] = why[0].toLower();
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(fileName, why).toStdString());
    }
    const QString text = textview::localDecoded(file.readAll());

    // A new text window with its default print settings, never shown.
    TfrmVerbose window;
    window.setSubject(QFileInfo(fileName).fileName());
    window.lines().SetText(text);
    window.SynEditPrint->SetSynEdit(window.SynEdit);
    window.SynEditPrint->Title = call.value("title");
    window.SynEditPrint->Caption = window.windowTitle();

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setDocName(window.SynEditPrint->Title.isEmpty() ? fileName : window.SynEditPrint->Title);
    if (call.isSet("paper"))
        printer.setPageSize(pageSizeNamed(call.value("paper")));
    window.SynEditPrint->Print(&printer);

    std::cout << pdf.toStdString() << ": " << window.SynEditPrint->PageCount() << " pages\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    cli::startProgram();
    // Printing needs fonts, paint devices and the editor widget: an application on the
    // offscreen platform unless a platform was chosen. The toolkit reads none of the
    // arguments, so that no file name is taken for one of its options.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int toolkitArgc = 1;
    QApplication app(toolkitArgc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return cli::finishStandardOutput(cli::runCommand(cli::printCommand(&runPrint), arguments));
}
