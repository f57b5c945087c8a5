// vigilo-cli kill: ends an attachment of a database.
#include "cli/Command.h"
#include "cli/HealthCommon.h"

#include "fb/Attachment.h"
#include "fb/Monitoring.h"

namespace {

// The id is the second argument, read with value(1), which gives an empty string instead of
// reading past the end when it is missing; 1 is passed as its lower bound.
int runKill(const cli::Invocation& call)
{
    // Checked before the password is asked for and before anything goes to the server.
    const int64_t id = cli::wholeNumber(call.arguments().value(1), "ATTACHMENT_ID", 1);
    const cli::Connection c = call.connection();
    // Attachment ids count per database, so the command attaches to the very database whose
    // attachment is to end; the same id in another database means a different one.
    fb::Attachment att =
        fb::Attachment::open(fb::DatabaseConnectionString(c.protocol, c.server, call.argument(0)), c.login);
    fb::endAttachment(att, id);
    att.close();
    return 0;
}

// The order of the arguments matters: runKill reads them by position, DATABASE at 0 and
// ATTACHMENT_ID at 1.
const cli::Registration registration({
    .name = "kill",
    .summary = "End an attachment of a database",
    .arguments = {{"DATABASE", "The database's path or alias on the server"},
                  {"ATTACHMENT_ID", "The attachment's id, as vigilo-cli sessions and health show it"}},
    .connects = true,
    .notes = "Prints nothing when the server took the request; the attachment's work is rolled back and its "
             "program gets an error at its next call. vigilo-cli's own attachment and the server's system "
             "attachments are refused before anything is ended. A login other than SYSDBA, the database's owner "
             "or RDB$ADMIN can end only its own attachments.",
    .run = &runKill,
});

} // namespace
