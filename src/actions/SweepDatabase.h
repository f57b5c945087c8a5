#pragma once

class QString;

namespace actions {

struct ActionContext;

// The question asked before a sweep.
extern const char* const SweepQuestion;
// The message after a sweep that ended without an error.
extern const char* const SweepCompleted;

// How often the sweep asks the server whether the service still runs.
inline constexpr int SweepPollMs = 100;

// "DB Sweep (aufräumen)": after the user confirmed, runs the validation service with the
// sweep option only on the database (its path as the server reported it), within a polling
// pause and with the busy pointer, asking every SweepPollMs whether it still runs while the
// user interface runs. "Database sweep completed." only after a sweep that ended without
// an error; failures as the service error box. When the program is ended meanwhile, the
// service is detached quietly: the server finishes the sweep on its own.
void SweepDatabase(const ActionContext& context, const QString& databaseName);

} // namespace actions
