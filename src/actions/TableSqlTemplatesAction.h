#pragma once

// The table action of the window: a table's SQL templates (actions/TableSqlTemplates.h) read
// over an attachment of their own while the window waits.

#include "actions/ActionContext.h"

#include <string>

namespace actions {

// The table action's templates of a table of the database (its path as the server reported
// it), read over an attachment of their own off the window's thread. A failure, of the
// attachment too, is shown in the application-wide error display (the message, a carriage
// return and the statement's text) and gives empty text; a cancel throws platform::Cancelled.
std::string BuildTableSqlTemplates(const ActionContext& context, const std::string& databasePath,
                                   const std::string& table);

} // namespace actions
