#pragma once

// The names of a database's user tables, as the "Tables" node of a database lists them.

#include "actions/ActionContext.h"
#include "monitor/MonitorTree.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

namespace fb {
class Attachment;
}

namespace actions {

// Relations that are not views and whose system flag is 0, sorted by name.
extern const char* const TableNamesSql;

// The table names of an open database, in the order read, trailing blanks removed.
std::vector<std::string> ReadTableNames(fb::Attachment& database);

// LoadTableNames: the children of a database's "Tables" node, one per user table with the
// table picture, read over an attachment of their own off the window's thread (within a
// polling pause while it waits). A failure or a cancel leaves as an exception, so no
// child is added.
QList<monitor::Node> LoadTableNames(const ActionContext& context, const QString& databasePath);

} // namespace actions
