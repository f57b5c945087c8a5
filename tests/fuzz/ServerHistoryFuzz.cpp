// The server-name history file: the names read are written and read back unchanged,
// and sorting them keeps every name.
#include "fuzz/FuzzTargets.h"
#include "settings/VigiloGlb.h"

int fuzz::serverHistory(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(history::MaxFileBytes))
        return 0;   // the program does not read larger files
    const QStringList names =
        history::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (history::parse(history::format(names)) != names)
        fault("the names written differ from the names read back");
    const QStringList sorted = history::sorted(names);
    if (sorted.size() != names.size())
        fault("sorting lost or added names");
    for (qsizetype i = 1; i < sorted.size(); ++i)
        if (history::compare(sorted[i - 1], sorted[i]) > 0)
            fault("the sorted names are out of order");
    return 0;
}
