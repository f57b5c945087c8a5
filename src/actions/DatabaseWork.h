#pragma once

#include "actions/ActionContext.h"
#include "fb/Attachment.h"
#include "platform/Background.h"

#include <string>

namespace actions {

// Attaches a database the server reported, runs work(attachment) and detaches, all on a
// thread of its own while the window paints; returns what work returned. A failure
// (attaching, the work, detaching) is thrown here; the attachment is released on the way out.
template <class Work>
auto withDatabase(const ActionContext& context, const std::string& databasePath, Work work)
{
    const std::string connection = context.databaseConnectionString(databasePath);
    const fb::Login login = context.login;
    return platform::inBackground([&] {
        fb::Attachment database = fb::Attachment::open(connection, login);
        auto result = work(database);
        database.close();
        return result;
    });
}

} // namespace actions
