// vigilo-cli ddl: the DDL of a database, of one kind of object or of one table.
#include "cli/CliCommon.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "fb/Protocol.h"

#include <iostream>

namespace {

int runDdl(const QStringList& args)
{
    QStringList valueOptions = cli::connectionOptionNames();
    valueOptions << QStringLiteral("kind") << QStringLiteral("table");
    cli::Options options(args, valueOptions);
    if (options.positional().size() != 1)
        throw cli::UsageError("name one database");
    if (options.has(QStringLiteral("kind")) && options.has(QStringLiteral("table")))
        throw cli::UsageError("--kind and --table exclude each other");

    fb::MetadataKind kind = fb::MetadataKind::Database;
    std::string table;
    if (options.has(QStringLiteral("table"))) {
        kind = fb::MetadataKind::Table;
        table = options.value(QStringLiteral("table")).toStdString();
        if (table.empty())
            throw cli::UsageError("--table needs a table name");
    } else if (options.has(QStringLiteral("kind"))) {
        try {
            kind = fb::parseMetadataKind(options.value(QStringLiteral("kind")).toStdString());
        } catch (const std::exception& e) {
            throw cli::UsageError(e.what());
        }
        if (kind == fb::MetadataKind::Table)
            throw cli::UsageError("use --table NAME for one table");
    }

    cli::Connection connection = cli::connectionFrom(options);
    std::string database = options.positional().first().toStdString();
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(connection.protocol, connection.server, database), connection.login);
    fb::Extract extract(attachment);
    extract.extractObject(kind, table, {.grants = kind == fb::MetadataKind::Table});
    attachment.close();
    for (const std::string& line : extract.items())
        std::cout << line << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}

cli::Registration registration({"ddl",
                                "ddl DATABASE [--kind KIND | --table NAME] [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] "
                                "[--user NAME]\n      kinds: database, domains, views, procedures, functions, generators, "
                                "exceptions, filters, roles, triggers, foreign-keys, indexes",
                                &runDdl});

} // namespace
