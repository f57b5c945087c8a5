// vigilo-cli templates: the insert, select, update and delete templates of a table.
#include "cli/Command.h"
#include "cli/Messages.h"

#include "actions/TableSqlTemplates.h"
#include "fb/Attachment.h"
#include "fb/Protocol.h"

#include <iostream>
#include <stdexcept>

namespace {

int runTemplates(const cli::Invocation& call)
{
    cli::Connection connection = call.connection();
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(connection.protocol, connection.server, call.argument(0)), connection.login);
    // A name the catalogue does not hold is said as such, not as the failure of the query the
    // templates are read with.
    if (const std::string missing = cli::missingTable(attachment, call.argument(1), call.argument(0), true); !missing.empty())
        throw std::runtime_error(missing);
    const std::string text = actions::TableSqlTemplatesOrThrow(attachment, call.argument(1));
    attachment.close();
    std::cout << text;
    std::cout.flush();
    return std::cout ? 0 : 1;
}

const cli::Registration registration({
    .name = "templates",
    .summary = "Print a table's insert, select, update and delete templates",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}, {"TABLE", "The table's name exactly as the catalogue holds it (EMPLOYEE, not employee)"}},
    .connects = true,
    .run = &runTemplates,
});

} // namespace
