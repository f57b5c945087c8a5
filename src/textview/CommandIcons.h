#pragma once

#include <QIcon>

namespace textview {

// The 17 by 17 pixel command icons of the text window, the print preview and the page setup.
enum class CommandIcon {
    Save,
    PageSetup,
    PrinterSetup,
    PrintPreview,
    Print,
    Exit,
    First,
    Previous,
    Next,
    Last,
    Zoom,
    Close,
    PageNumber,
    PageCount,
    Time,
    Date,
    Title,
    Font,
    Bold,
    Italic,
    Underline,
};

QIcon commandIcon(CommandIcon icon);

} // namespace textview
