#pragma once

namespace actions {

struct ActionContext;

// "View Logfile": streams the server's log into a new modeless text window owned by the
// context's owner, within a polling pause and with the busy pointer. Errors of the server
// or the client layer are shown as the service error box ("Errorcode :" ...); a window
// opened before the error keeps the lines received so far.
void ViewServerLog(const ActionContext& context);

} // namespace actions
