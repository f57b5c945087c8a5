/*
 * Keeps the facts behind the monitor's status line and turns them into one sentence on demand.
 * Connecting or disconnecting resets everything; the end of a refresh then records either a
 * success or a failure, and text() builds the line from those fields without changing them.
 * Success and failure share the last message shown, which lets both suppress a repeat, and the
 * start of an outage, which a success turns into a finished from/until span.
 */
#include "app/RefreshStatus.h"

namespace {

QString timeText(const QDateTime& at, const QLocale& locale, const QDate& today)
{
    const QString time = at.time().toString(QStringLiteral("HH:mm:ss"));
    if (at.date() == today)
        return time;
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

// The unit changes at 1000 ms: 999 gives "999 ms", 1000 gives one second with one decimal, its
// separator taken from the locale.
QString durationText(qint64 ms, const QLocale& locale)
{
    if (ms < 1)
        return QStringLiteral("under 1 ms");
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(locale.toString(ms / 1000.0, 'f', 1));
}

// Messages of the client library come in several lines, each further one starting
// with "-"; the status line has one line.
QString oneLine(QString message)
{
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Line breaks must be uniform by now, or a dash after a lone "\r" would stay. "a\r\n-b"
    // becomes "a\nb" here and "a b" once simplified() folds the whitespace.
    message.replace(QLatin1String("\n-"), QLatin1String("\n"));
    return message.simplified();
}

} // namespace

QString serverDisplayName(const QString& protocolName, const QString& serverName, bool local)
{
    if (local)
        return QStringLiteral("this machine (%1)").arg(protocolName);
    return QStringLiteral("%1 (%2)").arg(serverName, protocolName);
}

void RefreshStatus::connected(const QString& server, const QString& user)
{
    *this = RefreshStatus();
    m_connected = true;
    m_server = server;
    m_user = user;
}

void RefreshStatus::disconnected()
{
    *this = RefreshStatus();
}

void RefreshStatus::refreshing()
{
    m_refreshing = true;
}

void RefreshStatus::cancelled()
{
    m_refreshing = false;
    m_cancelled = true;
}

bool RefreshStatus::refreshed(const QDateTime& at, qint64 milliseconds, const QString& notice)
{
    m_refreshing = false;
    m_cancelled = false;
    m_lastRefresh = at;
    m_lastRefreshMs = milliseconds;
    m_errorAt = QDateTime();
    m_error.clear();
    // Only a success that follows an outage replaces the remembered span; later successes leave
    // it, so the line goes on naming it.
    if (m_unreachableSince.isValid()) {
        m_outageFrom = m_unreachableSince;
        m_outageTo = at;
    }
    m_unreachableSince = QDateTime();
    m_notice = oneLine(notice);
    // A notice that repeats unchanged was shown; the status line keeps it.
    const bool show = !m_notice.isEmpty() && m_notice != m_lastShown;
    // An empty notice is stored too, so after a refresh without problems the same error counts as
    // new and is shown again.
    m_lastShown = m_notice;
    return show;
}

bool RefreshStatus::failed(const QDateTime& at, const QString& message, bool attachmentLost)
{
    m_refreshing = false;
    m_cancelled = false;
    m_errorAt = at;
    m_error = oneLine(message);
    m_notice.clear();
    // An error that repeats unchanged was shown; the status line keeps it.
    const bool repeated = m_error == m_lastShown;
    m_lastShown = m_error;
    if (!attachmentLost) {
        m_unreachableSince = QDateTime();
        return !repeated;
    }
    // Returning before the assignment below keeps the outage's start at its first failure, while
    // the time and text of the latest try were already updated above.
    if (m_unreachableSince.isValid())
        return false;   // the outage's first error was shown
    m_unreachableSince = at;
    return true;
}

QString RefreshStatus::text(const QLocale& locale, const QDate& today) const
{
    if (!isConnected())
        return QStringLiteral("Not connected");
    QString out = QStringLiteral("%1 on %2").arg(m_user, m_server);
    if (m_refreshing)
        return out + QStringLiteral(" \u2014 refreshing\u2026");
    // An outage also has a valid error time, so it must be tested before the plain failure.
    if (m_unreachableSince.isValid()) {
        out += QStringLiteral(" \u2014 server unreachable since %1 (last try %2): %3")
                   .arg(timeText(m_unreachableSince, locale, today), timeText(m_errorAt, locale, today), m_error);
    } else if (m_errorAt.isValid()) {
        out += QStringLiteral(" \u2014 refresh at %1 failed: %2").arg(timeText(m_errorAt, locale, today), m_error);
    } else if (m_lastRefresh.isValid()) {
        out += QStringLiteral(" \u2014 last refresh at %1, took %2")
                   .arg(timeText(m_lastRefresh, locale, today), durationText(m_lastRefreshMs, locale));
        if (m_outageFrom.isValid())
            out += QStringLiteral(" \u2014 the server was unreachable from %1 until %2")
                       .arg(timeText(m_outageFrom, locale, today), timeText(m_outageTo, locale, today));
        if (!m_notice.isEmpty())
            out += QStringLiteral(" \u2014 ") + m_notice;
    }
    if (m_cancelled)
        out += QStringLiteral(" \u2014 the last refresh was cancelled");
    return out;
}
