#pragma once

class QString;

namespace actions {

struct ActionContext;

// How often the sweep asks the server whether the service still runs, and how often the
// window looks whether the sweep has ended.
inline constexpr int SweepPollMs = 100;

// "DB Sweep (aufräumen)": after the user confirmed, runs the validation service with the
// sweep option only on the database (its path as the server reported it), within a polling
// pause and with the busy pointer, waiting (off the window's thread, see fb::Sweep) while the
// user interface runs. "Database sweep completed." only after a sweep that ended without
// an error; failures as the service error box. When the program is ended meanwhile, the
// service is detached quietly: the server finishes the sweep on its own.
void SweepDatabase(const ActionContext& context, const QString& databaseName);

} // namespace actions
