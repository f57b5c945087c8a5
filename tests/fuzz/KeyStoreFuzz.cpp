// The key store file: what a readable file gives is written back unchanged.
#include "fuzz/FuzzTargets.h"
#include "platform/KeyStoreFile.h"

int fuzz::keyStore(const uint8_t* data, size_t size)
{
    using namespace platform;
    const QString file = QStringLiteral("keystore.txt");
    std::vector<keystore::Key> keys;
    try {
        keys = keystore::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), file);
    } catch (const RegistryError&) {
        // A refused input ends the run normally; only files that parse go on to the round trip.
        return 0;
    }
    const QByteArray written = keystore::serialize(keys);
    std::vector<keystore::Key> again;
    try {
        again = keystore::parse(written, file);
    } catch (const RegistryError&) {
        fault("the store written from a readable file cannot be read back");
    }
    // Compares the two written forms, not the input, so a file laid out differently from what
    // serialize writes still passes.
    if (keystore::serialize(again) != written)
        fault("the store read back differs from what was written");
    return 0;
}
