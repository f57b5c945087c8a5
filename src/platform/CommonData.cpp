/*
 * Finds a writable per-user or machine-wide data folder for the platform and answers a Windows
 * version check.
 */
#include "platform/CommonData.h"

#include <QDir>
#include <QOperatingSystemVersion>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace platform {

QString commonDataFolder()
{
#ifdef Q_OS_WIN
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QString::fromWCharArray(path) + QLatin1Char('\\');
#else
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, so the result does not depend on the
    // working directory.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/Ordwell");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QLatin1Char('/');
#endif
}

bool isVistaOrLater()
{
#ifdef Q_OS_WIN
    return QOperatingSystemVersion::current().majorVersion() >= 6;
#else
    return true;
#endif
}

} // namespace platform
