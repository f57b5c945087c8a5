// The key store on Windows: the registry below HKEY_CURRENT_USER.

#include "platform/KeyStore.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The buffer keeps one place for the ending zero, hence 255 of 256. When the system knows no text
// for the code, n is 0 and the result is empty. trimmed() drops the line break that system
// messages end in.
QString systemMessage(LONG code)
{
    wchar_t buffer[256] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 255, nullptr);
    return QString::fromWCharArray(buffer, int(n)).trimmed();
}

// Callers count on this not returning: the code after a call of it assumes that the registry call
// succeeded.
[[noreturn]] void fail(const QString& what, LONG code)
{
    throw RegistryError((what + QStringLiteral(": ") + systemMessage(code)).toStdString());
}

std::wstring wide(const QString& s) { return s.toStdWString(); }

} // namespace

struct KeyStore::Impl {
    // Null means that no key is open. handle() then gives HKEY_CURRENT_USER itself, and since that
    // is not stored here, close() never passes it to RegCloseKey.
    HKEY key = nullptr;
    QString current;   // without a leading "\"

    ~Impl() { close(); }

    void close()
    {
        if (key)
            RegCloseKey(key);
        key = nullptr;
    }

    HKEY handle() const { return key ? key : HKEY_CURRENT_USER; }

    QString display() const { return QLatin1Char('\\') + current; }

    // Reads a value's type and raw data; false when the value does not exist.
    bool query(const QString& name, DWORD& type, std::vector<BYTE>& data) const
    {
        const std::wstring n = wide(name);
        DWORD size = 0;
        // Without a buffer the call reports only the type and the size in bytes; the second call
        // fetches the data. A value that grew in between makes the second call fail, which throws.
        LONG rc = RegQueryValueExW(handle(), n.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND)
            return false;
        if (rc != ERROR_SUCCESS)
            fail(QStringLiteral("Cannot read the value \"%1\" of %2").arg(name, display()), rc);
        data.resize(size);
        rc = RegQueryValueExW(handle(), n.c_str(), nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS)
            fail(QStringLiteral("Cannot read the value \"%1\" of %2").arg(name, display()), rc);
        // The second call sets size to the bytes it delivered, which are fewer if the value shrank
        // between the calls.
        data.resize(size);
        return true;
    }

    void set(const QString& name, DWORD type, const BYTE* data, DWORD size)
    {
        const std::wstring n = wide(name);
        const LONG rc = RegSetValueExW(handle(), n.c_str(), 0, type, data, size);
        if (rc != ERROR_SUCCESS)
            fail(QStringLiteral("Cannot write the value \"%1\" of %2").arg(name, display()), rc);
    }
};

QString KeyStore::defaultStoreFile() { return QString(); }

KeyStore::KeyStore() : d(std::make_unique<Impl>()) {}

// The registry needs no file, so the path is ignored.
KeyStore::KeyStore(const QString&) : KeyStore() {}

KeyStore::~KeyStore() = default;

bool KeyStore::openKey(const QString& key, bool canCreate)
{
    // A leading backslash starts from the root, anything else from the current key. With
    // "Software\A" open, "B" gives "Software\A\B" and "\B" gives "B".
    QString path = key.startsWith(QLatin1Char('\\')) ? key.mid(1) : (d->current.isEmpty() ? key : d->current + QLatin1Char('\\') + key);
    // The stored path must not end in a backslash, or the next relative key would be joined with
    // two. A key of "\" alone becomes the empty path, the root.
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const std::wstring w = wide(path);
    HKEY opened = nullptr;
    LONG rc;
    if (canCreate)
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, w.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &opened, nullptr);
    else
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, w.c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (rc == ERROR_FILE_NOT_FOUND && !canCreate)
        return false;
    // Without canCreate every failure, such as denied access, is reported as false; with it, every
    // failure throws.
    if (rc != ERROR_SUCCESS) {
        if (!canCreate)
            return false;
        fail(QStringLiteral("Cannot create the key \\%1").arg(path), rc);
    }
    // The old key is given up only now, so a failed call leaves the earlier key open and current.
    d->close();
    d->key = opened;
    d->current = path;
    return true;
}

// Later calls work on the root, and relative keys start there again.
void KeyStore::closeKey()
{
    d->close();
    d->current.clear();
}

QString KeyStore::currentPath() const { return d->current; }

// False means only that the value is missing; other read errors throw.
bool KeyStore::valueExists(const QString& name) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    return d->query(name, type, data);
}

// A missing value gives a null string, a value of another type throws. The variables in a
// REG_EXPAND_SZ text are not expanded.
QString KeyStore::readString(const QString& name) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!d->query(name, type, data))
        return QString();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw RegistryError(QStringLiteral("The value \"%1\" of the key %2 is not a string")
                                .arg(name, d->display())
                                .toStdString());
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()),
                                           int(data.size() / sizeof(wchar_t)));
    // Registry strings may be stored with or without an ending zero, so the size alone does not
    // tell where the text ends.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// Unlike readString this throws for a missing value, because any number returned could also be a
// stored one.
qint32 KeyStore::readInteger(const QString& name) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!d->query(name, type, data))
        throw RegistryError(QStringLiteral("The key %2 has no value \"%1\"").arg(name, d->display()).toStdString());
    if (type != REG_DWORD || data.size() != sizeof(DWORD))
        throw RegistryError(QStringLiteral("The value \"%1\" of the key %2 is not a 32-bit integer")
                                .arg(name, d->display())
                                .toStdString());
    DWORD value = 0;
    // The bits are taken over unchanged in both directions: -1 is stored as 0xFFFFFFFF and comes
    // back as -1.
    memcpy(&value, data.data(), sizeof value);
    return qint32(value);
}

void KeyStore::writeString(const QString& name, const QString& value)
{
    const std::wstring w = wide(value);
    // The size counts bytes and includes the ending zero: "abc" takes (3 + 1) * 2 = 8.
    d->set(name, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), DWORD((w.size() + 1) * sizeof(wchar_t)));
}

void KeyStore::writeInteger(const QString& name, qint32 value)
{
    const DWORD v = DWORD(value);
    d->set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Does not throw: a missing value and a refused deletion both give false.
bool KeyStore::deleteValue(const QString& name)
{
    const std::wstring n = wide(name);
    return RegDeleteValueW(d->handle(), n.c_str()) == ERROR_SUCCESS;
}

QStringList KeyStore::valueNames() const
{
    QStringList names;
    DWORD count = 0, longest = 0;
    LONG rc = RegQueryInfoKeyW(d->handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest,
                               nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        fail(QStringLiteral("Cannot list the values of %1").arg(d->display()), rc);
    // The longest name is reported in characters without its ending zero, which needs one more
    // place.
    std::vector<wchar_t> buffer(longest + 1);
    for (DWORD i = 0; i < count; ++i) {
        // The call replaces length with the length of the name, so it must be set to the full
        // buffer size again in each round.
        DWORD length = DWORD(buffer.size());
        rc = RegEnumValueW(d->handle(), i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            fail(QStringLiteral("Cannot list the values of %1").arg(d->display()), rc);
        names << QString::fromWCharArray(buffer.data(), int(length));
    }
    return names;
}

// Does nothing when the new name is taken, which includes a change of letter case only, as the
// registry ignores case in names. A value without data also stays as it is.
void KeyStore::renameValue(const QString& oldName, const QString& newName)
{
    if (valueExists(newName))
        return;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!d->query(oldName, type, data) || data.empty())
        return;
    // The copy is written before the old value is deleted, so a failed write throws with the old
    // value still in place. The type is carried over.
    d->set(newName, type, data.data(), DWORD(data.size()));
    deleteValue(oldName);
}

} // namespace platform
