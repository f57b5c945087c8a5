/*
 * Keeps one QPrinter for the process and sees to it that a printer set to PDF output has a file
 * name. The chosen name is stored in the printer itself, so later calls find it there.
 */
#include "platform/CurrentPrinter.h"

#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QPrinter>

namespace platform {

namespace {

QPrinter* g_printer = nullptr;

void releasePrinter()
{
    delete g_printer;
    // Cleared so that a later currentPrinter() creates a new printer instead of returning a
    // deleted one.
    g_printer = nullptr;
}

} // namespace

QPrinter& currentPrinter()
{
    if (!g_printer) {
        g_printer = new QPrinter(QPrinter::HighResolution);
        // The printer belongs to the platform's print support, which ends with the application.
        qAddPostRoutine(releasePrinter);
    }
    return *g_printer;
}

QString currentPrinterName()
{
    QPrinter& printer = currentPrinter();
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return QString();
    return printer.printerName();
}

bool ensurePrintTarget(QPrinter& printer, QWidget* parent, bool askAlways)
{
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return true;
    if (!askAlways && !printer.outputFileName().isEmpty())
        return true;
    const QString fileName = dialogs().saveFileName(parent, QStringLiteral("Print to File (PDF)"), printer.outputFileName(),
                                                    QStringLiteral("PDF Documents (*.pdf)"));
    // On cancel the printer keeps the file name it had.
    if (fileName.isEmpty())
        return false;
    printer.setOutputFileName(fileName);
    return true;
}

} // namespace platform
