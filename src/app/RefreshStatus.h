#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// What the status line under the monitor tree says: the server and user connected to,
// when the tree was last refreshed and how long that took, or the last error; while the
// server is unreachable, since when. It also decides which failed refreshes show their
// error: every one while the server answers, but only the first of an outage, so a
// server that is down for a while does not bring up a box on every tick.
class RefreshStatus {
public:
    // Connected to a server (as the status line names it) with a user; forgets the rest.
    void connected(const QString& server, const QString& user);
    void disconnected();

    // A refresh has begun ("refreshing…" until it ends); it was cancelled.
    void refreshing();
    void cancelled();
    // The user asked for the next refresh (Resume): its problem is shown even when it
    // repeats the last one.
    void resumed() { m_lastShown.clear(); }

    // A refresh that ended well at a time and took so many milliseconds; ends an outage,
    // which the status line names from then on (when the server was unreachable).
    // The notice says what it could not show and why; the status line keeps it. Returns
    // whether the notice is to be shown (not when it repeats the last message shown).
    bool refreshed(const QDateTime& at, qint64 milliseconds, const QString& notice = {});

    // A refresh that failed at a time with a message. attachmentLost: the attachment to
    // the server is gone (the server dropped it or cannot be reached), the failure is
    // part of an outage. Returns whether the error is to be shown: not when it repeats
    // the last message shown unchanged, nor for the further failures of an outage.
    bool failed(const QDateTime& at, const QString& message, bool attachmentLost);

    bool isConnected() const { return m_connected; }
    bool isUnreachable() const { return m_unreachableSince.isValid(); }

    // The status line; times are written with the date only when it is not `today`.
    QString text(const QLocale& locale, const QDate& today = QDate::currentDate()) const;

private:
    bool m_connected = false;
    QString m_server;
    QString m_user;
    QDateTime m_lastRefresh;          // invalid before the first good refresh
    qint64 m_lastRefreshMs = 0;
    QDateTime m_errorAt;              // invalid when the last refresh went well
    QString m_error;
    QDateTime m_unreachableSince;     // invalid while the server answers
    QDateTime m_outageFrom, m_outageTo;   // the last outage that ended, until the next one
    QString m_notice;                 // what the last refresh could not show
    QString m_lastShown;              // the last error or notice shown in a box
    bool m_refreshing = false;
    bool m_cancelled = false;
};

// How the status line names the server a protocol and a server name reach.
QString serverDisplayName(const QString& protocolName, const QString& serverName, bool local);
