// vigilo-cli print: a text file through the text window's print engine into a PDF file.
#include "cli/CliCommon.h"

#include "textview/IBVerboseFrm.h"
#include "textview/SynEditPrint.h"
#include "textview/TextFiles.h"

#include <QFile>
#include <QPageSize>
#include <QPrinter>

#include <iostream>
#include <stdexcept>

namespace {

QPageSize pageSizeNamed(const QString& name)
{
    const struct {
        const char* name;
        QPageSize::PageSizeId id;
    } sizes[] = {{"A3", QPageSize::A3},         {"A4", QPageSize::A4},       {"A5", QPageSize::A5},
                 {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}, {"Executive", QPageSize::Executive}};
    for (const auto& s : sizes)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return QPageSize(s.id);
    throw cli::UsageError("unknown paper size " + name.toStdString() + " (A3, A4, A5, Letter, Legal, Executive)");
}

int runPrint(const QStringList& args)
{
    const cli::Options options(args, {QStringLiteral("pdf"), QStringLiteral("title"), QStringLiteral("paper")});
    if (options.positional().size() != 1)
        throw cli::UsageError("one text file to print");
    const QString pdf = options.value(QStringLiteral("pdf"));
    if (pdf.isEmpty())
        throw cli::UsageError("--pdf OUT.pdf is needed");

    const QString fileName = options.positional().front();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()).toStdString());
    const QString text = textview::localDecoded(file.readAll());

    // A new text window with its default print settings, never shown.
    TfrmVerbose window;
    window.lines().SetText(text);
    window.SynEditPrint->SetSynEdit(window.SynEdit);
    window.SynEditPrint->Title = options.value(QStringLiteral("title"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setDocName(window.SynEditPrint->Title.isEmpty() ? fileName : window.SynEditPrint->Title);
    if (options.has(QStringLiteral("paper")))
        printer.setPageSize(pageSizeNamed(options.value(QStringLiteral("paper"))));
    window.SynEditPrint->Print(&printer);

    std::cout << pdf.toStdString() << ": " << window.SynEditPrint->PageCount() << " pages\n";
    return 0;
}

const cli::Registration registration({"print", "print FILE --pdf OUT.pdf [--title TEXT] [--paper A4|Letter|...]", &runPrint});

} // namespace
