#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// Splits a command line into words as a POSIX shell splits them: blanks separate
// words; '...' keeps everything literally; "..." keeps everything but \\ \" \$ \`;
// a backslash outside quotes keeps the next character. Nothing is expanded or
// replaced ($, *, ~ stay as they are). Returns std::nullopt and sets error when a
// quote is not closed.
std::optional<QStringList> splitCommandLine(const QString& commandLine, QString* error = nullptr);

// Starts a program as a process of its own that Vigilo neither waits for nor watches.
// Off Windows the command line is split into program and arguments by splitCommandLine
// (no shell runs it) and the program is looked up in PATH when its name has no "/";
// on Windows the line goes to CreateProcess as it is. The process starts in workingDir,
// or in Vigilo's current folder when workingDir is empty, with Vigilo's environment and
// none of its open files.
// Returns std::nullopt when the process started, otherwise the operating system's
// text for the failure, ending in a line break as the system's message texts do.
std::optional<QString> startDetached(const QString& commandLine, const QString& workingDir);

} // namespace platform
