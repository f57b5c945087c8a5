#include "actions/SweepDatabase.h"

#include "actions/DatabaseWork.h"
#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "platform/Dialogs.h"

#include <QString>

namespace actions {

namespace {

const char* const SweepQuestion = "Sweeping a large database may take a while and can impact server performance "
                                  "during that time. Do you wish to perform a sweep?";
const char* const SweepCompleted = "Database sweep completed.";

} // namespace

void SweepDatabase(const ActionContext& context, const QString& databaseName)
{
    PollingPause pause(*context.polling);
    if (!platform::confirm(QString::fromUtf8(SweepQuestion), context.owner))
        return;
    try {
        waitForServer(context, QStringLiteral("Sweeping %1\u2026").arg(databaseDisplayName(databaseName)),
                      [context, database = databaseName.toStdString()](platform::WorkControl& control) {
                          fb::Service service = context.attachService();
                          control.throwIfCancelled();
                          // Firebird 3 answers the start of a sweep only when the sweep has ended.
                          fb::startSweep(service, database);
                          // The output is read to its end (a failed sweep says so there): a
                          // service whose output is not read stops once the server's buffer is full.
                          while (!service.readOutput(1).endOfOutput)
                              control.throwIfCancelled();
                          service.detach();
                      });
    } catch (const fb::Error& e) {
        showServiceError(e, context.owner);
        return;
    }
    platform::showMessage(platform::MsgKind::Information, QString::fromUtf8(SweepCompleted), platform::Ok,
                          context.owner);
}

} // namespace actions
