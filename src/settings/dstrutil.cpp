/*
 * Finds where the program's data files live and moves old ones there. DataFilePath joins the
 * common folder with the executable's name under a new extension, and calls MoveDataFile when the
 * file exists only beside the executable. The path it returns is the one to use for this run,
 * whether or not the move succeeded.
 */
#include "settings/dstrutil.h"

#include "platform/AtomicFile.h"
#include "platform/CommonData.h"
#include "platform/ErrorDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A data file larger than this is not one of the program's.
constexpr qint64 kMaxDataFileBytes = 64 * 1024 * 1024;

} // namespace

bool IsVistaOrLater() { return platform::isVistaOrLater(); }

QString CommonDataFolder()
{
    const QString folder = platform::commonDataFolder();
    if (!folder.isEmpty())
        return folder;
    return QDir::toNativeSeparators(QDir::currentPath() + QLatin1Char('/'));
}

bool MoveDataFile(const QString& source, const QString& destination, bool deleteSource)
{
    // An existing destination wins; the source is then neither read nor deleted.
    if (QFileInfo::exists(destination))
        return false;
    // Either call may throw, which skips the removal below, so the source is deleted only after
    // the copy is written.
    platform::writeFileAtomically(destination, platform::readWholeFile(source, kMaxDataFileBytes));
    // A source that cannot be deleted (a read-only program folder) does no harm: the copy
    // exists now, so it is never moved again.
    if (deleteSource)
        QFile::remove(source);
    return true;
}

QString ChangeFileExt(const QString& path, const QString& extension)
{
    // A dot before the last separator belongs to a folder: in "C:\app.v2\tool" the dot is at 6 and
    // the slash at 9, so the extension is appended.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString DataFilePath(const QString& extension, const QString& executablePath)
{
    const QString local = ChangeFileExt(executablePath, extension);
    if (!IsVistaOrLater())
        return local;
    const QString result = CommonDataFolder() + ChangeFileExt(QFileInfo(executablePath).fileName(), extension);
    if (!QFileInfo::exists(result) && QFileInfo::exists(local)) {
        try {
            MoveDataFile(local, result, true);
        } catch (const platform::FileError& e) {
            platform::showError(e);
            return local;
        }
    }
    return result;
}

QString DataFilePath(const QString& extension)
{
    return DataFilePath(extension, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
}
