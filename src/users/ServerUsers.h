#pragma once

#include "actions/ActionContext.h"
#include "fb/SecurityService.h"
#include "monitor/MonitorTree.h"

#include <QList>
#include <QString>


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

} // namespace users
