// vigilo-cli ddl: the DDL of a database, of one kind of object or of one table.
#include "cli/Command.h"
#include "cli/Messages.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "fb/Protocol.h"

#include <iostream>
#include <stdexcept>

namespace {

// Picks what to extract from --kind and --table, reads it through one attachment, and prints the
// collected lines. Nothing is printed until the extraction has succeeded, so a failure leaves
// standard output empty instead of holding half a script. The check for a missing table comes
// before the attachment is closed, because missingTable still uses it.
int runDdl(const cli::Invocation& call)
{
    if (call.isSet("kind") && call.isSet("table"))
        throw cli::UsageError("--kind and --table exclude each other");
    // With neither option these values stand: the whole database and no table name.
    fb::MetadataKind kind = fb::MetadataKind::Database;
    std::string table;
    if (call.isSet("table")) {
        kind = fb::MetadataKind::Table;
        table = call.value("table").toStdString();
        if (table.empty())
            throw cli::UsageError("--table needs a table name");
    } else if (call.isSet("kind")) {
        kind = fb::parseMetadataKind(call.value("kind").toStdString());
    }

    cli::Connection connection = call.connection();
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(connection.protocol, connection.server, call.argument(0)), connection.login);
    fb::Extract extract(attachment);
    // The table name is empty unless the kind is Table, and grants are asked for only in that
    // case.
    extract.extractObject(kind, table,
                          {.grants = kind == fb::MetadataKind::Table, .databaseFiles = call.isSet("database-files")});
    // An empty answer for one table means there is none of that name; a script must be able
    // to tell that from success.
    if (kind == fb::MetadataKind::Table && extract.items().empty()) {
        const std::string missing = cli::missingTable(attachment, table, call.argument(0), false);
        // When missingTable has nothing to say, a general message is used: for table FOO in
        // emp.fdb it reads "FOO" in emp.fdb is no user table.
        throw std::runtime_error(missing.empty() ? "\"" + table + "\" in " + call.argument(0) + " is no user table"
                                                 : missing);
    }
    // Closed before printing, so a slow reader of the output does not keep the attachment open.
    attachment.close();
    for (const std::string& line : extract.items())
        std::cout << line << '\n';
    // Flushed first, so that a write error still hidden in the buffer gives exit code 1.
    std::cout.flush();
    return std::cout ? 0 : 1;
}

// The kinds --kind takes; one table is --table's.
std::vector<std::string> kindNames()
{
    std::vector<std::string> names;
    // Relies on the kinds being numbered without gaps from 0 and on Indexes being the last; a kind
    // added after it would not be offered.
    for (int k = 0; k <= static_cast<int>(fb::MetadataKind::Indexes); ++k)
        if (static_cast<fb::MetadataKind>(k) != fb::MetadataKind::Table)
            names.push_back(fb::metadataKindName(static_cast<fb::MetadataKind>(k)));
    return names;
}

// kindNames() runs while this object is built, during static initialisation, so metadataKindName()
// must work before main.
const cli::Registration registration({
    .name = "ddl",
    .summary = "Print the DDL of a database, of one kind of object or of one table",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "kind", .valueName = "KIND", .description = "Only the objects of one kind", .choices = kindNames()},
                {.name = "table", .valueName = "NAME",
                 .description = "Only this table, with its grants; its name exactly as the catalogue holds it "
                                "(EMPLOYEE, not employee)"},
                {.name = "database-files",
                 .description = "Write the database's secondary files and shadows as statements, with the "
                                "server's paths (without it they come as comments)"}},
    .connects = true,
    .notes = "Without --kind or --table the whole database, as a script that rebuilds its structure. "
             "--kind and --table exclude each other. Secondary files and shadows name paths on the server "
             "the database was read from: with --database-files they are statements, to be run only where "
             "those paths are meant for the new database.",
    .run = &runDdl,
});

} // namespace
