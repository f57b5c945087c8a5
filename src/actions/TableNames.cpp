/*
 * Lists the user tables of a database and turns them into tree nodes. LoadTableNames opens the
 * database through withDatabase, has ReadTableNames run the query there, and builds the nodes
 * after the connection's work is over.
 */
#include "actions/TableNames.h"

#include "actions/DatabaseWork.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

namespace actions {

// A null system flag counts as 0, so such tables are listed too.
const char* const TableNamesSql =
    "select rdb$relation_name from rdb$relations "
    "where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0 "
    "order by rdb$relation_name";

std::vector<std::string> ReadTableNames(fb::Attachment& database)
{
    fb::Transaction tr(database, fb::Transaction::Mode::ReadOnly);
    std::vector<std::string> names;
    {
        // The block ends the statement before its transaction is committed.
        fb::Statement q(tr, TableNamesSql);
        while (q.fetch())
            names.push_back(q.trimmed(0));
    }
    tr.commit();
    return names;
}

QList<monitor::Node> LoadTableNames(const ActionContext& context, const QString& databasePath)
{
    const std::vector<std::string> names =
        withDatabase(context, databasePath.toStdString(),
                     QStringLiteral("Reading the tables of %1\u2026").arg(databaseDisplayName(databasePath)),
                     [](fb::Attachment& database, platform::WorkControl&) { return ReadTableNames(database); });
    QList<monitor::Node> nodes;
    for (const std::string& name : names)
        nodes << monitor::Node{QString::fromStdString(name), monitor::PicTable, {}};
    return nodes;
}

} // namespace actions
