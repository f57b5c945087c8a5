#pragma once

#include "trace/Aggregate.h"
#include "trace/TraceEvent.h"

#include <string>
#include <vector>

// The trace's texts for people, shared by vigilo-cli and the window.
namespace trace {

// One event in a few lines as vigilo-cli prints it while it runs: the time, the elapsed ms,
// the user and where from, the counts, and the statement's text (folded into one line and cut
// to `width` characters when width > 0).
std::string eventText(const TraceEvent& event, int width = 0);

// The aggregate as a table sorted by total time: count, total, mean, max and p95 in ms,
// reads, fetches and the statement (folded, cut to the line's width). Empty groups give a
// line that says no statement was traced.
std::string aggregateText(const std::vector<StatementGroup>& groups, int width = 120);

// A group's details for the text window: its figures, its whole text, the plan and the
// slowest run (when, who, its counts and its parameters when they were kept).
std::vector<std::string> groupDetails(const StatementGroup& group);

// What the user is told when the session sees only the login's own statements.
extern const char* const OwnStatementsOnly;

} // namespace trace
