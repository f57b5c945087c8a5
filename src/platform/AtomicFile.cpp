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
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

// The file that path names: symbolic links are followed to their final target (which
// need not exist yet), so that a settings file kept as a link stays a link.
QByteArray linkTarget(const QString& path)
{
    QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            fail(QStringLiteral("Cannot write"), path, qt_error_string(errno));
        if (n >= target.size())
            fail(QStringLiteral("Cannot write"), path, qt_error_string(ENAMETOOLONG));
        target.truncate(n);
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
    fail(QStringLiteral("Cannot write"), path, qt_error_string(ELOOP));
}

// Temporary files are named ".NAME.tmp-RANDOM" beside the file. A writer holds an
// exclusive lock on its temporary file until it is renamed; one that nobody holds was
// left by a writer that died, and is removed.
QByteArray tempPrefix(const QByteArray& fileName) { return "." + fileName + ".tmp-"; }

void removeStaleTemporaries(const QByteArray& folder, const QByteArray& fileName)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = tempPrefix(fileName);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const QByteArray path = folder + '/' + entry->d_name;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)
            && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(dir);
}

// Gives the temporary file the owner, group and mode of the file it replaces, as far as
// this process may. When the group cannot be kept, the new group gets no rights.
void keepOwnerAndMode(int fd, const struct stat& old)
{
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        && ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    ::fchmod(fd, mode);   // after chown, which clears set-id bits; the umask must not narrow it
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& data, int permissions)
{
    const QByteArray target = linkTarget(path);
    const QByteArray folder = folderOf(target);
    const QByteArray fileName = target.mid(target.lastIndexOf('/') + 1);
    const QString folderName = QFile::decodeName(folder);

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;

    removeStaleTemporaries(folder, fileName);
    TempFile temp;
    for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
        const QByteArray candidate = folder + '/' + tempPrefix(fileName)
            + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const mode_t mode = existed ? (old.st_mode & 0777) : (permissions ? mode_t(permissions) : mode_t(0666));
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST)
                fail(QStringLiteral("Cannot create a file in"), folderName, qt_error_string(errno));
            continue;
        }
        temp.fd = fd;
        temp.name = candidate;
        // Another writer's clean-up may have taken the new file for a stale one before the
        // lock was held; then it is gone, and another name is tried.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            temp.fd = -1;
            temp.name.clear();
        }
    }
    if (temp.fd < 0)
        fail(QStringLiteral("Cannot create a file in"), folderName, qt_error_string(EEXIST));
    if (existed)
        keepOwnerAndMode(temp.fd, old);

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
    // The lock is held until the rename: it goes with the descriptor, after the rename.
    if (::rename(temp.name.constData(), target.constData()) != 0)
        fail(QStringLiteral("Cannot replace"), path, qt_error_string(errno));
    temp.keep = true;
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        fail(QStringLiteral("Cannot write"), path, qt_error_string(errno));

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
