#pragma once

#include <QEventLoop>

namespace platform {

// Lets the user interface run in a nested event loop while an action waits: until
// loop.quit() or, with a timeout, until that many milliseconds have passed.
// Returns false when the application is ending: it then runs no event loops any more,
// and an action that waits for something must stop waiting.
// With QEventLoop::ExcludeUserInputEvents the window paints but keys and clicks wait,
// queued, until the wait is over.
bool waitInEventLoop(QEventLoop& loop, int timeoutMs = -1,
                     QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// waitInEventLoop for a fixed time.
bool waitFor(int milliseconds);

} // namespace platform
