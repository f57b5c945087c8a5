#pragma once

#include <QString>

#include <string>

class QWidget;
class TfrmVerbose;

namespace fb {
class Error;
class Service;
}

namespace actions {

// How the streaming of a service's output into a text window ended.
enum class StreamEnd {
    OutputEnded,         // the service's output was read to its end; the end line was added
    ClosedByUser,        // the window was closed meanwhile; the end line was added all the same
    WindowDestroyed,     // the window is gone; nothing more was added
    ApplicationEnding,   // the program is being ended; nothing more was added
};

// Streams the output of a started service into a text window the caller created, showed
// and cleared (the window is owned by something that outlives the call):
//   title line, "Service started at - " date and time, a spacer line " ";
//   the output lines as the server sends them, each without leading and trailing blanks
//   and control characters, and one empty line when the output has ended;
//   "Service ended at - " date and time.
// The output is read on a thread of its own (ServiceOutputReader) and added in batches,
// the last lines kept in view; the user interface runs meanwhile, so the window can be
// read, scrolled, saved or closed. When this returns, the service is no longer being read
// and may be detached. A failed read leaves as fb::Error; the window keeps the lines
// received before it and gets no end line.
StreamEnd streamServiceOutput(fb::Service& service, TfrmVerbose* window, const QString& title);

// The date and time of the start and end lines: the user's short date format, a blank,
// the long time format.
QString serviceTimestamp();

// A service line as the window shows it: without leading and trailing blanks and control
// characters (bytes up to the blank), read as UTF-8.
QString windowLine(const std::string& serviceLine);

// The error box of the server log and the sweep (ServiceErrorMessage): "Errorcode :", the
// error's code in decimal, CR LF and the error's message, in an error box with OK.
void showServiceError(const fb::Error& error, QWidget* parent);

} // namespace actions
