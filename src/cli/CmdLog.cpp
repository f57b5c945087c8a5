// vigilo-cli log: the server's log, as the server sends it.
#include "cli/Command.h"
#include "cli/ServiceOutput.h"

#include "fb/Service.h"
#include "fb/ServiceRequests.h"

namespace {

// The log request is started on the attached service, and the output is then fetched through that
// same service, so the three steps cannot change places. The exit code is the one that
// printServiceOutput returns.
int runLog(const cli::Invocation& call)
{
    const cli::Connection c = call.connection();
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    fb::startServerLog(service);
    return cli::printServiceOutput("log", service);
}

const cli::Registration registration({
    .name = "log",
    .summary = "Print the server's log",
    .connects = true,
    .notes = "The lines are the server's own, printed as they come. Ctrl-C ends the run in order (exit code "
             "130). Reading the log needs the server administrator's rights.",
    .run = &runLog,
});

} // namespace
