#pragma once

#include "actions/ActionContext.h"
#include "fb/SecurityService.h"
#include "monitor/MonitorTree.h"
#include "platform/Wait.h"

#include <QList>
#include <QString>

#include <type_traits>
#include <utility>

class QWidget;

namespace users {

// The registered users of the server as entries of "Server Users Security": one per
// user name, picture 4, in the order the security service lists them. The service gets
// the panel's connection and login first; the listing runs off the window's thread on an
// attachment of its own, within a polling pause.
QList<monitor::Node> LoadServerUsers(const actions::ActionContext& context, fb::SecurityService& srvUsers);

// Opens the user information dialog for one user, with the polling timer paused, through
// srvUsers as LoadServerUsers left it; the service stays attached for the dialog's life
// (attached and detached off the window's thread). True unless the dialog was cancelled:
// the user list is then to be loaded again.
bool EditServerUser(const actions::ActionContext& context, fb::SecurityService& srvUsers, const QString& userName);

// Runs request(service) off the window's thread (platform::wait, the progress dialog on
// `parent` naming `what`) on the security service's attachment, attaching first unless it
// is attached. The attachment goes to the work and comes back with the answer; a failure
// or a cancel leaves it behind, and the next request attaches again.
template <class Request>
auto onSecurityService(QWidget* parent, fb::SecurityService& service, const QString& what, Request request)
{
    using Answer = std::invoke_result_t<Request&, fb::SecurityService&>;
    fb::SecurityService lent = service.unattachedCopy();
    lent.adoptAttachment(service.takeAttachment());
    auto run = [lent = std::move(lent), request = std::move(request)](platform::WorkControl&) mutable {
        lent.attach();
        if constexpr (std::is_void_v<Answer>) {
            request(lent);
            return lent.takeAttachment();
        } else {
            Answer answer = request(lent);
            return std::pair<fb::Service, Answer>(lent.takeAttachment(), std::move(answer));
        }
    };
    if constexpr (std::is_void_v<Answer>) {
        service.adoptAttachment(platform::wait(platform::WaitShow{parent, what}, std::move(run)));
    } else {
        auto [attachment, answer] = platform::wait(platform::WaitShow{parent, what}, std::move(run));
        service.adoptAttachment(std::move(attachment));
        return std::move(answer);
    }
}

} // namespace users
