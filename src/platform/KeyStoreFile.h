#pragma once

// The text format of the key store file off Windows (KeyStoreFile.cpp describes it).

#include "platform/KeyStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform::keystore {

struct Value {
    QString name;
    bool isInteger = false;
    QString text;
    qint32 number = 0;
};

struct Key {
    QStringList path;           // names from the root
    std::vector<Value> values;  // in creation order
};

// The keys of a store file's bytes (a UTF-8 byte order mark is skipped). A file that is
// not UTF-8 text or breaks the format throws RegistryError naming `file`.
std::vector<Key> parse(QByteArray data, const QString& file);
// The file's bytes for the keys; parse gives the same keys back.
QByteArray serialize(const std::vector<Key>& keys);

} // namespace platform::keystore
