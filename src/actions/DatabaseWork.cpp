#include "actions/DatabaseWork.h"

namespace actions {

QString databaseDisplayName(const QString& databasePath)
{
    // Server paths may use either separator, whatever this machine uses.
    const qsizetype cut = std::max(databasePath.lastIndexOf(QLatin1Char('/')), databasePath.lastIndexOf(QLatin1Char('\\')));
    const QString name = databasePath.mid(cut + 1);
    return name.isEmpty() ? databasePath : name;
}

} // namespace actions
