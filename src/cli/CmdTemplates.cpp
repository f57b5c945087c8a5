// vigilo-cli templates: the insert, select, update and delete templates of a table.
#include "cli/Command.h"

#include "actions/TableSqlTemplates.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Protocol.h"

#include <iostream>
#include <stdexcept>

namespace {

int runTemplates(const cli::Invocation& call)
{
    cli::Connection connection = call.connection();
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(connection.protocol, connection.server, call.argument(0)), connection.login);
    // The program shows a failure in its error display; here it goes to stderr, the statement
    // on a line of its own.
    std::string text;
    try {
        text = actions::TableSqlTemplatesOrThrow(attachment, call.argument(1));
    } catch (const fb::Error& e) {
        std::string message = e.what();
        for (char& c : message)
            if (c == '\r')
                c = '\n';
        throw std::runtime_error(message);
    }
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
