#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

WriteFaultHook g_faultHook;

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw FileError((what + QLatin1Char(' ') + quoted(path) + QStringLiteral(": ") + reason).toStdString());
}

} // namespace

void setWriteFaultHook(WriteFaultHook hook) { g_faultHook = std::move(hook); }

#ifdef Q_OS_WIN

void writeFileAtomically(const QString& path, const QByteArray& data, int permissions)
{
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot create"), path, file.errorString());
    const qint64 chunk = 4096;
    for (qint64 done = 0; done < data.size();) {
        if (g_faultHook) {
            try {
                g_faultHook(file.fileName(), done);
            } catch (...) {
                file.cancelWriting();
                throw;
            }
        }
        const qint64 n = file.write(data.constData() + done, std::min(chunk, data.size() - done));
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            fail(QStringLiteral("Cannot write"), path, reason);
        }
        done += n;
    }
    if (!existed && permissions)
        file.setPermissions(QFileDevice::Permissions(permissions));
    if (!file.commit())
        fail(QStringLiteral("Cannot write"), path, file.errorString());
}

#else

namespace {

// Closes the descriptor and removes the temporary file unless released.
struct TempFile {
    int fd = -1;
    QByteArray name;
    bool keep = false;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!keep && !name.isEmpty())
            ::unlink(name.constData());
    }
};

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& data, int permissions)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;

    TempFile temp;
    for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
        const QByteArray candidate = folder + "/." + QFile::encodeName(info.fileName()) + ".tmp-"
            + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const mode_t mode = existed ? (old.st_mode & 07777) : (permissions ? mode_t(permissions) : mode_t(0666));
        temp.fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (temp.fd >= 0)
            temp.name = candidate;
        else if (errno != EEXIST)
            fail(QStringLiteral("Cannot create a file in"), info.absolutePath(), qt_error_string(errno));
    }
    if (temp.fd < 0)
        fail(QStringLiteral("Cannot create a file in"), info.absolutePath(), qt_error_string(EEXIST));
    if (existed)
        ::fchmod(temp.fd, old.st_mode & 07777);   // the umask must not narrow an existing file's mode

    const qint64 chunk = 4096;
    for (qint64 done = 0; done < data.size();) {
        if (g_faultHook)
            g_faultHook(QFile::decodeName(temp.name), done);
        const ssize_t n = ::write(temp.fd, data.constData() + done, size_t(std::min(chunk, data.size() - done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write"), path, qt_error_string(errno));
        }
        done += n;
    }
    if (::fsync(temp.fd) != 0)
        fail(QStringLiteral("Cannot write"), path, qt_error_string(errno));
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        fail(QStringLiteral("Cannot write"), path, qt_error_string(errno));
    if (::rename(temp.name.constData(), target.constData()) != 0)
        fail(QStringLiteral("Cannot replace"), path, qt_error_string(errno));
    temp.keep = true;

    // Make the rename itself durable.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

QByteArray readWholeFile(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (info.isDir())
        fail(QStringLiteral("Cannot read"), path, QStringLiteral("it is a folder"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read"), path, file.errorString());
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read"), path, file.errorString());
    if (data.size() > maxBytes)
        fail(QStringLiteral("Cannot read"), path,
             QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
    return data;
}

} // namespace platform
