/*
 * Ties server work to the life of the session it was started from: callbacks, exceptions or
 * cancelled waits follow once that session ends. Also shortens server paths for display.
 */
#include "actions/DatabaseWork.h"

#include <QTimer>

namespace actions {

void whenSessionEnds(const ActionContext& context, QObject* receiver, std::function<void()> onEnd)
{
    if (context.sessionNumber == 0)
        return;
    if (context.sessionEnded()) {
        // Queued instead of called directly, so onEnd does not run inside the caller's own set-up;
        // it is dropped if the receiver is destroyed first.
        QTimer::singleShot(0, receiver, std::move(onEnd));
        return;
    }
    QObject::connect(context.session.data(), &session::Session::ended, receiver, std::move(onEnd),
                     Qt::SingleShotConnection);
}

void throwIfSessionEnded(const ActionContext& context)
{
    if (context.sessionEnded())
        throw platform::Cancelled();
}

SessionEndCancelsWaits::SessionEndCancelsWaits(const ActionContext& context)
{
    if (context.session)
        m_connection = QObject::connect(context.session.data(), &session::Session::ended, [] { platform::cancelAllWaits(); });
}

SessionEndCancelsWaits::~SessionEndCancelsWaits()
{
    // Without a session the connection was never made; disconnecting an empty handle does nothing.
    QObject::disconnect(m_connection);
}

QString databaseDisplayName(const QString& databasePath)
{
    // Server paths may use either separator, whatever this machine uses.
    const qsizetype cut = std::max(databasePath.lastIndexOf(QLatin1Char('/')), databasePath.lastIndexOf(QLatin1Char('\\')));
    // Without a separator cut is -1 and the whole text is kept; "C:\data\shop.fdb" gives
    // "shop.fdb". A path ending in a separator leaves nothing, so the full path is returned
    // instead.
    const QString name = databasePath.mid(cut + 1);
    return name.isEmpty() ? databasePath : name;
}

} // namespace actions
