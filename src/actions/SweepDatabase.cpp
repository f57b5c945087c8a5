#include "actions/SweepDatabase.h"

#include "actions/ActionContext.h"
#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "fb/Sweep.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/EventWait.h"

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
        fb::Service service = fb::Service::attach(context.protocol, context.serverName, context.login);
        platform::BusyCursor busy;
        fb::Sweep sweep(std::move(service), databaseName.toStdString(), std::chrono::milliseconds(SweepPollMs));
        while (!sweep.wait(std::chrono::milliseconds(0))) {
            if (!platform::waitFor(SweepPollMs)) {
                // The program is ending: no completion that did not happen.
                sweep.abandon();
                return;
            }
            busy.reassert();
        }
        sweep.throwIfFailed();
    } catch (const fb::Error& e) {
        showServiceError(e, context.owner);
        return;
    }
    platform::showMessage(platform::MsgKind::Information, QString::fromUtf8(SweepCompleted), platform::Ok,
                          context.owner);
}

} // namespace actions
