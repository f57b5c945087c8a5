#pragma once

#include "actions/ActionContext.h"
#include "fb/Attachment.h"
#include "platform/Wait.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <utility>

namespace actions {

// Calls onEnd on the window's thread, with `receiver` alive, once the session the context
// names has ended: soon after when it has already ended. Never for a context without a session.
void whenSessionEnds(const ActionContext& context, QObject* receiver, std::function<void()> onEnd);

// Throws platform::Cancelled once the session the context names has ended: a window that
// outlived its session does nothing more on the server.
void throwIfSessionEnded(const ActionContext& context);

// Cancels the waits in progress when the context's session ends, for as long as it exists.
class SessionEndCancelsWaits {
public:
    explicit SessionEndCancelsWaits(const ActionContext& context);
    ~SessionEndCancelsWaits();
    SessionEndCancelsWaits(const SessionEndCancelsWaits&) = delete;
    SessionEndCancelsWaits& operator=(const SessionEndCancelsWaits&) = delete;

private:
    QMetaObject::Connection m_connection;
};

// Runs a node action's server work off the window's thread and waits for it
// (platform::wait): within a polling pause, so that no refresh runs while the action
// waits, with the progress dialog on the context's owner naming `what`. The work owns
// what it uses; Cancel throws platform::Cancelled. Nothing is sent once the context's session
// has ended, and its end cancels the wait: both throw platform::Cancelled.
template <class Run>
auto waitForServer(const ActionContext& context, const QString& what, Run run)
{
    throwIfSessionEnded(context);
    PollingPause pause(*context.polling);
    const SessionEndCancelsWaits cancelAtEnd(context);
    return platform::wait(platform::WaitShow{context.owner, what}, std::move(run));
}

// Attaches a database the server reported, runs work(attachment, control) and detaches, all
// off the window's thread (waitForServer); returns what work returned. Cancel breaks off
// the call to the server in progress (fb_cancel_operation) and throws platform::Cancelled.
// A failure (attaching, the work, detaching) is thrown here; the attachment is released on
// every way out.
template <class Work>
auto withDatabase(const ActionContext& context, const std::string& databasePath, const QString& what, Work work)
{
    return waitForServer(context, what,
                         [connection = context.databaseConnectionString(databasePath), login = context.login,
                          work = std::move(work)](platform::WorkControl& control) mutable {
                             fb::Attachment database = fb::Attachment::open(connection, login);
                             control.throwIfCancelled();
                             auto result = [&] {
                                 const auto hook = control.onCancel([&database] { database.cancelOperation(); });
                                 return work(database, control);
                             }();
                             database.close();
                             return result;
                         });
}

// The name of a database the wait's texts use: the file name of its path.
QString databaseDisplayName(const QString& databasePath);

} // namespace actions
