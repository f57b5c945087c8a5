#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace platform {

// A file that could not be read or written. The message names the file and the
// operating system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at path with data so that a crash or a full disk at any moment
// leaves either the old or the new content: the data goes to a temporary file in the
// same folder, is flushed to the disk and then renamed over the old file. On failure
// the temporary file is removed, the old file is untouched and FileError is thrown.
// A path that is a symbolic link is written through: the link's final target is replaced
// and the link stays. An existing file keeps its owner, group and mode as far as this
// process may set them. Temporary files that a writer which died left beside the file are
// removed by the next write.
// permissions: the mode of a newly created file; 0 takes the default for the user's
// file-creation mask.
void writeFileAtomically(const QString& path, const QByteArray& data, int permissions = 0);

// Reads a whole file of at most maxBytes. Throws FileError when it cannot be read or
// is larger than maxBytes.
QByteArray readWholeFile(const QString& path, qint64 maxBytes);

// Test hook: called before every chunk written to a temporary file with the number of
// bytes written so far. It may throw (to simulate a full disk) or end the process (to
// simulate a crash). Empty in normal operation.
using WriteFaultHook = std::function<void(const QString& tempPath, qint64 bytesWritten)>;
void setWriteFaultHook(WriteFaultHook hook);

} // namespace platform
