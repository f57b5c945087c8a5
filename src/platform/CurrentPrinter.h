#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace platform {

// The process-wide current printer that Print and Print Preview use and Printer Setup
// chooses. Created on first use; it lives until the application ends.
QPrinter& currentPrinter();

// The name under which the platform lists the current printer; empty when there is none
// (no printer installed: the printer then writes PDF files).
QString currentPrinterName();

// Makes sure the printer has somewhere to print to: a printer that writes a PDF file asks for
// the file's name through the file dialog when it has none yet, or always when askAlways is
// set (printing without a print dialog must not overwrite an earlier file unasked).
// False when the user cancelled.
bool ensurePrintTarget(QPrinter& printer, QWidget* parent, bool askAlways = false);

} // namespace platform
