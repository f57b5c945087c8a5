#include "actions/ViewServerLog.h"

#include "actions/ActionContext.h"
#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "platform/BusyCursor.h"
#include "textview/IBVerboseFrm.h"

namespace actions {

void ViewServerLog(const ActionContext& context)
{
    PollingPause pause(*context.polling);
    try {
        platform::BusyCursor busy;
        fb::Service service = fb::Service::attach(context.protocol, context.serverName, context.login);
        fb::startServerLog(service);
        auto* window = new TfrmVerbose(context.owner);
        window->show();
        window->lines().Clear();
        streamServiceOutput(service, window,
                            QStringLiteral("Server - View Logfile ") + QString::fromStdString(context.serverName));
        service.detach();
    } catch (const fb::Error& e) {
        // The busy pointer is back before the box shows.
        showServiceError(e, context.owner);
    }
}

} // namespace actions
