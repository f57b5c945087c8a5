// vigilo-cli templates: the insert, select, update and delete templates of a table.
#include "cli/CliCommon.h"

#include "actions/TableSqlTemplates.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Protocol.h"

#include <iostream>
#include <stdexcept>

namespace {

int runTemplates(const QStringList& args)
{
    cli::Options options(args, cli::connectionOptionNames());
    if (options.positional().size() != 2)
        throw cli::UsageError("name a database and a table");
    cli::Connection connection = cli::connectionFrom(options);
    std::string database = options.positional().at(0).toStdString();
    std::string table = options.positional().at(1).toStdString();
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(connection.protocol, connection.server, database), connection.login);
    // The program shows a failure in its error display; here it goes to stderr, the statement
    // on a line of its own.
    std::string text;
    try {
        text = actions::TableSqlTemplatesOrThrow(attachment, table);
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

cli::Registration registration({"templates",
                                "templates DATABASE TABLE [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] "
                                "[--user NAME]",
                                &runTemplates});

} // namespace
