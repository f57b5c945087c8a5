#pragma once

#include "fb/SecurityService.h"
#include "platform/Wait.h"

#include <QString>

#include <type_traits>
#include <utility>

class QWidget;

namespace users {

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
