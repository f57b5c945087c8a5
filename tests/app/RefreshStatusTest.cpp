// The status line's text and which failed refreshes show their error.
#include "app/RefreshStatus.h"

#include <gtest/gtest.h>

namespace {

// Every time built by at() falls on this day, so passing it to text() gives a bare time, while the
// following day brings the date in as well.
const QDate day(2024, 3, 5);
// The string must match HH:mm:ss: Qt turns an invalid time on a valid date into midnight, so a
// typo would not show up as an invalid value.
QDateTime at(const char* time) { return QDateTime(day, QTime::fromString(QString::fromLatin1(time), "HH:mm:ss")); }

} // namespace

TEST(RefreshStatus, SaysWhatTheLastRefreshDid)
{
    // A fixed locale keeps the expected month-first date, 3/5/24, independent of the machine's
    // settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    RefreshStatus s;
    EXPECT_EQ(s.text(english, day), "Not connected");
    s.connected(serverDisplayName("TCP", "dbhost/3051", false), "SYSDBA");
    EXPECT_EQ(s.text(english, day), "SYSDBA on dbhost/3051 (TCP)");
    s.refreshed(at("10:00:00"), 85);
    EXPECT_EQ(s.text(english, day), "SYSDBA on dbhost/3051 (TCP) \u2014 last refresh at 10:00:00, took 85 ms");
    // Durations change unit with size: 85 stays in milliseconds, 1530 becomes 1.5 s, and 0 further
    // down reads as under 1 ms.
    s.refreshed(at("10:00:30"), 1530);
    EXPECT_EQ(s.text(english, day), "SYSDBA on dbhost/3051 (TCP) \u2014 last refresh at 10:00:30, took 1.5 s");
    EXPECT_EQ(s.text(english, day.addDays(1)),
              "SYSDBA on dbhost/3051 (TCP) \u2014 last refresh at 3/5/24 10:00:30, took 1.5 s");

    // A failure while the server answers: shown every time, in one line.
    EXPECT_TRUE(s.failed(at("10:01:00"), "Statement failed\n-table unknown", false));
    // Each line break and the hyphen after it collapse into one space, which gives "Statement
    // failed Table unknown T".
    EXPECT_TRUE(s.failed(at("10:01:30"), "Statement failed\n-Table unknown\n-T", false));
    EXPECT_EQ(s.text(english, day),
              "SYSDBA on dbhost/3051 (TCP) \u2014 refresh at 10:01:30 failed: Statement failed Table unknown T");
    s.refreshed(at("10:02:00"), 0);
    EXPECT_EQ(s.text(english, day), "SYSDBA on dbhost/3051 (TCP) \u2014 last refresh at 10:02:00, took under 1 ms");

    s.disconnected();
    EXPECT_EQ(s.text(english, day), "Not connected");
    // With true as the last argument the host is dropped and "this machine" takes its place. The
    // new connection also starts without the earlier refresh times.
    s.connected(serverDisplayName("Local", "ignored", true), "ADMIN");
    EXPECT_EQ(s.text(english, day), "ADMIN on this machine (Local)");
}

TEST(RefreshStatus, AnOutageShowsItsFirstErrorOnly)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    RefreshStatus s;
    s.connected("srv (TCP)", "SYSDBA");
    s.refreshed(at("10:00:00"), 10);
    EXPECT_TRUE(s.failed(at("10:00:15"), "Error reading data from the connection.", true));
    // The message differs from the first one, yet the result is false: what counts is the ongoing
    // outage, not the text.
    EXPECT_FALSE(s.failed(at("10:00:30"), "Unable to complete network request to host \"srv\".", true));
    EXPECT_FALSE(s.failed(at("10:00:45"), "Unable to complete network request to host \"srv\".", true));
    EXPECT_TRUE(s.isUnreachable());
    // The start stays at the first failure, 10:00:15, while the last try and the message come from
    // the latest one.
    EXPECT_EQ(s.text(english, day), "SYSDBA on srv (TCP) \u2014 server unreachable since 10:00:15 (last try 10:00:45): "
                                    "Unable to complete network request to host \"srv\".");

    // Back: the outage is over and the status line keeps when it was, for whoever was away;
    // the next one is reported again.
    s.refreshed(at("10:01:00"), 40);
    EXPECT_FALSE(s.isUnreachable());
    // A second success moves the last refresh to 10:01:30 but leaves the outage's end at 10:01:00,
    // the first success.
    s.refreshed(at("10:01:30"), 40);
    EXPECT_EQ(s.text(english, day), "SYSDBA on srv (TCP) \u2014 last refresh at 10:01:30, took 40 ms \u2014 the server "
                                    "was unreachable from 10:00:15 until 10:01:00");
    EXPECT_TRUE(s.failed(at("10:02:00"), "Error reading data from the connection.", true));
    EXPECT_TRUE(s.text(english, day).contains("server unreachable since 10:02:00")) << s.text(english, day).toStdString();

    // A server that answers again but fails otherwise ends the outage as well.
    EXPECT_TRUE(s.failed(at("10:02:15"), "Statement failed", false));
    EXPECT_FALSE(s.isUnreachable());
    // True again only because the failure at 10:02:15 closed the outage begun at 10:02:00.
    EXPECT_TRUE(s.failed(at("10:02:30"), "Error writing data to the connection.", true));
}
