#include "platform/EventWait.h"

#include <QEventLoop>
#include <QTimer>

namespace platform {

bool waitInEventLoop(QEventLoop& loop, int timeoutMs, QEventLoop::ProcessEventsFlags flags)
{
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
    }
    // Once the application has been asked to quit, a nested loop returns -1 at once
    // instead of running (a loop ended by quit() returns 0).
    return loop.exec(flags) != -1;
}

bool waitFor(int milliseconds)
{
    QEventLoop loop;
    return waitInEventLoop(loop, milliseconds);
}

} // namespace platform
