// vigilo-cli print: a text file through the text window's print engine into a PDF file.
#include "cli/Command.h"

#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"
#include "textview/TextFiles.h"

#include <QFile>
#include <QPageSize>
#include <QPrinter>

#include <iostream>
#include <stdexcept>

namespace {

// The one list of paper sizes: paperNames makes the option's choices from it and pageSizeNamed
// looks the choice up in it. A new size needs just one entry here.
const struct {
    const char* name;
    QPageSize::PageSizeId id;
} PaperSizes[] = {{"A3", QPageSize::A3},         {"A4", QPageSize::A4},       {"A5", QPageSize::A5},
                  {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Executive", QPageSize::Executive}};

std::vector<std::string> paperNames()
{
    std::vector<std::string> names;
    for (const auto& s : PaperSizes)
        names.push_back(s.name);
    return names;
}

// The comparison is exact, so "A4" is found and "a4" is not.
QPageSize pageSizeNamed(const QString& name)
{
    for (const auto& s : PaperSizes)
        if (name == QLatin1String(s.name))
            return QPageSize(s.id);
    return QPageSize(QPageSize::A4);   // not reached: the option takes only the names above
}

// Decodes the file, loads it into a text window that is never shown, and lets that window's print
// engine draw on a QPrinter set to write PDF.
int runPrint(const cli::Invocation& call)
{
    const QString pdf = call.value("pdf");
    // Being required does not keep the option from being given as an empty string, and that is
    // refused here before the file is opened.
    if (pdf.isEmpty())
        throw cli::UsageError("--pdf needs a file name");

    const QString fileName = call.arguments().front();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()).toStdString());
    const QString text = textview::localDecoded(file.readAll());

    // A new text window with its default print settings, never shown.
    TfrmVerbose window;
    window.lines().SetText(text);
    // The engine is given its editor before Print is called, since the text to print is in that
    // editor.
    window.SynEditPrint->SetSynEdit(window.SynEdit);
    window.SynEditPrint->Title = call.value("title");

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Without a title the PDF's document name falls back to the file name; the engine's own Title
    // stays empty.
    printer.setDocName(window.SynEditPrint->Title.isEmpty() ? fileName : window.SynEditPrint->Title);
    // Without --paper the printer keeps its own default size.
    if (call.isSet("paper"))
        printer.setPageSize(pageSizeNamed(call.value("paper")));
    window.SynEditPrint->Print(&printer);

    std::cout << pdf.toStdString() << ": " << window.SynEditPrint->PageCount() << " pages\n";
    return 0;
}

// paperNames() runs here during static initialization. It can rely on PaperSizes, which is defined
// earlier in the same file and so is ready by then.
const cli::Registration registration({
    .name = "print",
    .summary = "Print a text file through the text window's print engine into a PDF file",
    .arguments = {{"FILE", "The text file, in the system's encoding"}},
    .options = {{.name = "pdf", .valueName = "OUT.pdf", .description = "The PDF file to write", .required = true},
                {.name = "title", .valueName = "TEXT", .description = "The title in the page header"},
                {.name = "paper", .valueName = "SIZE", .description = "The paper size", .choices = paperNames()}},
    .notes = "Prints one line with the file name and the number of pages.",
    .run = &runPrint,
    .paints = true,
});

} // namespace
