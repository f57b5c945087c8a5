#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace platform {

// An error of the key store: a value of the wrong type, a missing integer, a store
// file that cannot be read or is damaged (the message then names the file).
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key store (the "registry"), rooted at HKEY_CURRENT_USER.
//
// Keys form a tree addressed by paths with "\" between the names; a path that starts
// with "\" is absolute, any other is relative to the open key. Names of keys and values
// compare without regard to letter case. A key holds typed values (string or 32-bit
// integer) in creation order: overwriting a value keeps its place, a renamed value
// moves to the end.
//
// On Windows this is the registry itself. Elsewhere it is one text file (see
// defaultStoreFile) that every change rewrites at once and atomically; a damaged file
// is never rewritten: every call then throws RegistryError naming the file.
class KeyStore {
public:
    KeyStore();                                   // the user's own store
    explicit KeyStore(const QString& storeFile);  // off Windows: the store in this file
    ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Off Windows: $XDG_CONFIG_HOME/Ordwell/keystore.txt (~/.config when unset).
    static QString defaultStoreFile();

    // Opens a key; with canCreate a missing key (and the keys above it) is created,
    // without it a missing key gives false and the open key stays as it was.
    bool openKey(const QString& key, bool canCreate);
    void closeKey();                 // back to the root
    QString currentPath() const;     // the open key's path without a leading "\"

    bool valueExists(const QString& name) const;
    QString readString(const QString& name) const;   // "" when the value is missing
    qint32 readInteger(const QString& name) const;   // the value must exist
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, qint32 value);
    bool deleteValue(const QString& name);           // false when there was none
    QStringList valueNames() const;                  // in the key's order

    // Gives a value a new name at the end of the key's order. Does nothing when the
    // new name exists already (also when it is the old name) or the old value is missing.
    void renameValue(const QString& oldName, const QString& newName);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace platform
