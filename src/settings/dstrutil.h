#pragma once

#include <QString>

// True when the Windows major version is 6 or higher; always true off Windows.
bool IsVistaOrLater();

// The common application-data folder with a trailing path separator; the current
// working directory when the system cannot supply it.
QString CommonDataFolder();

// Copies source to destination unless destination exists; deletes the source
// afterwards when deleteSource is set. True when the copy was made. A failed copy
// throws platform::FileError and leaves the source in place.
bool MoveDataFile(const QString& source, const QString& destination, bool deleteSource);

// The path of the program's data file with the given extension (with its dot, e.g.
// ".HST"): in the common application-data folder (beside the executable before Vista),
// named after the executable. A file beside the executable is moved there once.
// When that move fails, the error is shown and the file beside the executable stays
// in use for this run (the move is tried again at the next start).
QString DataFilePath(const QString& extension);
// The same for a given executable path (the running one in the overload above).
QString DataFilePath(const QString& extension, const QString& executablePath);

// The file path with its extension (the part of the file name from its last ".")
// replaced by extension, or extension appended when the name has none.
QString ChangeFileExt(const QString& path, const QString& extension);
