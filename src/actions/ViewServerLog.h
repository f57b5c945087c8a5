#pragma once

namespace actions {

struct ActionContext;

// "View Logfile": attaches the service manager and starts the log service off the window's
// thread, then streams the server's log into a new modeless text window owned by the
// context's owner (ServiceStream); the action returns once the window is open, and
// polling stays paused until the log has been read or the window closed. Errors of the
// server or the client layer are shown as the service error box ("Errorcode :" ...); a
// window opened before the error keeps the lines received so far.
void ViewServerLog(const ActionContext& context);

} // namespace actions
