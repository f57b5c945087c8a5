#include "users/ServerUsers.h"

#include "users/frmUserInformationU.h"

namespace users {

QList<monitor::Node> LoadServerUsers(const actions::ActionContext& context, fb::SecurityService& srvUsers)
{
    PollingPause pause(*context.polling);
    srvUsers.setConnection(context.protocol, context.serverName, context.login);
    std::vector<fb::UserRecord> records;
    {
        fb::SecurityService::Active active(srvUsers);
        records = srvUsers.displayUsers();
    }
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
    // The dialog attaches the service for each request; a SYSDBA login it attached stays
    // attached no longer than the dialog.
    fb::SecurityService::Active active(srvUsers);
    dialog.EditedUserName = userName;
    dialog.LoadUser(userName);
    return dialog.exec() != QDialog::Rejected;
}

} // namespace users
