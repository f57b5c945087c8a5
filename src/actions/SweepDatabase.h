#pragma once

class QString;

namespace actions {

struct ActionContext;

// "DB Sweep (aufräumen)": after the user confirmed, runs the validation service with the
// sweep option only on the database (its path as the server reported it), within a polling
// pause, off the window's thread with the progress dialog once it takes long. "Database
// sweep completed." only after a sweep that ended without an error; failures as the service
// error box. A cancel (or the program ending) stops waiting and shows nothing: the server
// finishes the sweep on its own.
void SweepDatabase(const ActionContext& context, const QString& databaseName);

} // namespace actions
