/*
 * Reads a server's registered users for the tree and opens the dialog that edits one of them, both
 * through the caller's security service while polling is paused. LoadServerUsers gives that
 * service its connection and login, which EditServerUser then relies on, so it has to run first.
 */
#include "users/ServerUsers.h"

#include "actions/DatabaseWork.h"
#include "users/SecurityWork.h"
#include "users/frmUserInformationU.h"

namespace users {

QList<monitor::Node> LoadServerUsers(const actions::ActionContext& context, fb::SecurityService& srvUsers)
{
    PollingPause pause(*context.polling);
    // Set before the copy below is made, since the work connects with that copy.
    srvUsers.setConnection(context.protocol, context.serverName, context.login);
    const std::vector<fb::UserRecord> records =
        actions::waitForServer(context, QStringLiteral("Reading the server's users\u2026"),
                               [service = srvUsers.unattachedCopy()](platform::WorkControl&) mutable {
                                   fb::SecurityService::Active active(service);
                                   return service.displayUsers();
                               });
    QList<monitor::Node> nodes;
    nodes.reserve(static_cast<qsizetype>(records.size()));
    for (const fb::UserRecord& user : records)
        nodes.append(monitor::Node{QString::fromStdString(user.userName), monitor::PicUser, {}});
    return nodes;
}

bool EditServerUser(const actions::ActionContext& context, fb::SecurityService& srvUsers, const QString& userName)
{
    PollingPause pause(*context.polling);
    TfrmUserInformation dialog(context.owner);
    dialog.SecurityService = &srvUsers;
    // The dialog's requests share one attachment, made for the dialog and ended with it.
    onSecurityService(context.owner, srvUsers, QStringLiteral("Connecting to the server's user administration\u2026"),
                      [](fb::SecurityService&) {});
    // Declared after the dialog and so destroyed before it, also when LoadUser throws. It takes
    // the attachment the service holds at that moment, which may belong to another login made in
    // the dialog.
    struct DetachAtEnd {
        fb::SecurityService& service;
        ~DetachAtEnd()
        {
            platform::letGo([attachment = service.takeAttachment()]() mutable { attachment.detach(); });
        }
    } detachAtEnd{srvUsers};
    dialog.EditedUserName = userName;
    dialog.LoadUser(userName);
    actions::whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    return dialog.exec() != QDialog::Rejected;
}

} // namespace users
