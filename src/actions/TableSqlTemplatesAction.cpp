#include "actions/TableSqlTemplatesAction.h"

#include "actions/DatabaseWork.h"
#include "actions/TableSqlTemplates.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "platform/ErrorDisplay.h"

#include <QString>

#include <utility>

namespace actions {

std::string BuildTableSqlTemplates(const ActionContext& context, const std::string& databasePath,
                                   const std::string& table)
{
    // A failure to attach or to read is shown here and gives no templates; a failure to
    // detach after reading, and a cancel, go to the caller.
    struct Outcome {
        std::string text;
        std::string failure;
    };
    const Outcome outcome = waitForServer(
        context,
        QStringLiteral("Reading the columns and keys of %1\u2026").arg(QString::fromStdString(table)),
        [connection = context.databaseConnectionString(databasePath), login = context.login,
         table](platform::WorkControl& control) -> Outcome {
            fb::Attachment database;
            try {
                database = fb::Attachment::open(connection, login);
            } catch (const fb::Error& e) {
                return {{}, std::string(e.what()) + "\r" + TableQuerySql(table)};
            }
            control.throwIfCancelled();
            std::string text;
            try {
                const auto hook = control.onCancel([&database] { database.cancelOperation(); });
                text = TableSqlTemplatesOrThrow(database, table);
            } catch (const fb::Error& e) {
                control.throwIfCancelled();
                return {{}, e.what()};   // detaches without a further error: the failure shown is the one that counts
            }
            database.close();
            return {std::move(text), {}};
        });
    if (!outcome.failure.empty())
        platform::showError(QString::fromStdString(outcome.failure));
    return outcome.text;
}

} // namespace actions
