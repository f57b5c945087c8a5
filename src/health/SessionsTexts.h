#pragma once

#include "health/Sessions.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

// What the sessions window says about a snapshot of sessions: its status line, the count
// per user, the notice of a login that sees only its own attachments, the transactions of
// an attachment, and whether its attachment may be ended or its statement cancelled. No
// widgets.
namespace health {

// "Snapshot 2026-12-16 15:27:41 (local time); the work columns show the 5.0 s before it"
// or, for a first snapshot, that they fill from the next one.
QString snapshotStatus(const Sessions& sessions, const QLocale& locale);

// "7 attachments: ALICE 2, BOB 1, SYSDBA 4 (one of them this window's own); 2 of the
// server's own (not counted)".
QString usersSummary(const Sessions& sessions);

// Said plainly when the server shows the login only its own attachments; "" otherwise.
QString limitedNotice(const Sessions& sessions);

// "Attachment 42 of REPORTS (isql-fb, PID 4711, host h)", or that none is selected.
QString sessionCaption(const Session* session);

// Rows of an attachment's transactions: number, started (local time), open for, isolation,
// access, state.
QStringList transactionHeaders();
std::vector<QStringList> transactionRows(const Sessions& sessions, const Session& session, const QLocale& locale);

// The statement an attachment runs now, or nullptr (it has no running statement).
const fb::MonStatement* runningStatement(const Session& session);

// Whether the window offers a command for the selected attachment, and why not.
struct CommandState {
    bool enabled = false;
    QString reason;   // when disabled: why, for the command's tool tip
};
CommandState endCommandState(const Session* session);
CommandState cancelCommandState(const Session* session);

// The question before a statement is cancelled, with the start of its SQL.
QString cancelStatementQuestion(const Session& session, const fb::MonStatement& statement);

} // namespace health
