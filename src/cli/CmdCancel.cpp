// vigilo-cli cancel: cancels a statement running in a database.
#include "cli/Command.h"
#include "cli/HealthCommon.h"

#include "fb/Attachment.h"
#include "fb/Monitoring.h"

namespace {

int runCancel(const cli::Invocation& call)
{
    // Checked before the password is asked for and before anything goes to the server.
    const int64_t id = cli::wholeNumber(call.arguments().value(1), "STATEMENT_ID", 1);
    const cli::Connection c = call.connection();
    fb::Attachment att =
        fb::Attachment::open(fb::DatabaseConnectionString(c.protocol, c.server, call.argument(0)), c.login);
    fb::cancelStatement(att, id);
    att.close();
    return 0;
}

const cli::Registration registration({
    .name = "cancel",
    .summary = "Cancel a statement running in a database",
    .arguments = {{"DATABASE", "The database's path or alias on the server"},
                  {"STATEMENT_ID", "The statement's id, as vigilo-cli sessions and health show it"}},
    .connects = true,
    .notes = "Prints nothing when the server took the request; the statement ends with the server's cancel "
             "error and its attachment stays. Statements of vigilo-cli's own attachment and of the server's "
             "system attachments are refused.",
    .run = &runCancel,
});

} // namespace
