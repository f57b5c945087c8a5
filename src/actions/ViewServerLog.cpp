#include "actions/ViewServerLog.h"

#include "actions/ActionContext.h"
#include "actions/DatabaseWork.h"
#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "textview/IBVerboseFrm.h"

#include <QPointer>

namespace actions {

void ViewServerLog(const ActionContext& context)
{
    PollingPause pause(*context.polling);
    fb::Service service;
    try {
        service = waitForServer(context, QStringLiteral("Opening the server log\u2026"),
                                [context](platform::WorkControl&) {
                                    fb::Service log = context.attachService();
                                    fb::startServerLog(log);
                                    return log;
                                });
    } catch (const fb::Error& e) {
        showServiceError(e, context.owner);
        return;
    }
    auto* window = new TfrmVerbose(context.owner);
    window->setSubject((context.protocol == fb::TProtocol::Local ? QStringLiteral("this machine")
                                                                 : QString::fromStdString(context.serverName).trimmed())
                       + QStringLiteral(": Server log"));
    window->showPlainText();
    window->show();
    window->lines().Clear();
    auto* stream = new ServiceStream(std::move(service), window,
                      QStringLiteral("Server - View Logfile ") + QString::fromStdString(context.serverName),
                      context.polling, [owner = QPointer<QWidget>(context.owner)](const fb::Error& e) {
                          showServiceError(e, owner);
                      });
    whenSessionEnds(context, stream, [stream] { stream->stopDisconnected(); });
}

} // namespace actions
