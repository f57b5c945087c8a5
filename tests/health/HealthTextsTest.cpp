// What the transaction health dialog and the sessions window say, from data already read:
// the checks with their limits and levels as the limits change, every field of the holder,
// the count per user, the notice of a login that sees only its own attachments, which
// attachments may be ended or have their statement cancelled, and the window's settings.
// Runs with TZ=UTC, so that local times are UTC.
#include "health/HealthSettings.h"
#include "health/HealthTexts.h"
#include "health/SessionsTexts.h"
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using health::Level;

namespace {

constexpr fb::ServerTime Now = 1'800'000'000'000;   // 2027-01-15 08:00:00 UTC
constexpr int64_t Hour = 3600 * 1000;

// Passed to the text functions explicitly, so the expected separators don't depend on the locale
// of the machine that runs the tests.
const QLocale English(QLocale::English, QLocale::UnitedStates);

fb::MonAttachment attachment(int64_t id, const std::string& user, bool system = false, bool own = false)
{
    fb::MonAttachment a;
    a.id = id;
    a.user = user;
    a.system = system;
    a.own = own;
    // Three hours before Now gives the "05:00:00, 3 h 0 min ago" that the holder's fields must
    // show.
    a.attachedAt = Now - 3 * Hour;
    return a;
}

// The server's garbage collector, this program's own attachment, BOB (who holds transaction
// 50 open and runs a statement) and two attachments of ALICE.
fb::MonitoringSnapshot snapshot()
{
    fb::MonitoringSnapshot s;
    s.serverNow = Now;
    s.takenAtUtcMs = Now;
    s.counters = {40, 50, 50, 30'000};
    s.ownAttachmentId = 9;
    s.loginUser = "SYSDBA";
    s.databaseOwner = "SYSDBA";
    // BOB alone has the connection details filled in, so a text that mentions a host or a PID can
    // only be about him. The full process path appears in the holder's fields, while captions and
    // questions shorten it to "reports".
    fb::MonAttachment bob = attachment(7, "BOB");
    bob.role = "REPORTER";
    bob.remoteProtocol = "TCPv4";
    bob.remoteAddress = "10.1.2.3/48568";
    bob.remoteHost = "office-12";
    bob.remoteOsUser = "bob";
    bob.remoteProcess = "/opt/reports/bin/reports";
    bob.remotePid = 13192;
    bob.authMethod = "Srp";
    bob.clientVersion = "LI-V3.0.11";
    s.attachments = {attachment(2, "Garbage Collector", true), attachment(5, "ALICE"), bob, attachment(8, "ALICE"),
                     attachment(9, "SYSDBA", false, true)};
    // Not marked active, so it reads "idle, open": it holds back the OAT although nothing is being
    // done in it. ALICE's copy below is active but read-only read committed, so it is no candidate
    // for the holder.
    fb::MonTransaction held;
    held.id = 50;
    held.attachmentId = 7;
    held.startedAt = Now - 2 * Hour;
    held.isolation = fb::Isolation::Concurrency;
    fb::MonTransaction alice = held;
    alice.id = 61;
    alice.attachmentId = 5;
    alice.startedAt = Now - 90 * 1000;
    alice.isolation = fb::Isolation::ReadCommittedRecordVersion;
    alice.readOnly = true;
    alice.active = true;
    s.transactions = {held, alice};
    fb::MonStatement running;
    running.id = 300;
    running.attachmentId = 7;
    running.transactionId = 50;
    running.running = true;
    running.startedAt = Now - 5000;
    // The Windows line end is deliberate: the texts below must show it as a single line feed.
    running.sqlText = "update orders\r\nset total = total + 1";
    // The copy keeps the start time and transaction 50, which is why that number appears in the
    // text for ALICE's statement. It isn't running, so it counts as an open cursor, and the cut
    // mark must add an ellipsis to its 400 characters.
    fb::MonStatement open = running;
    open.id = 301;
    open.attachmentId = 5;
    open.running = false;
    open.sqlText = std::string(400, 'x');
    open.sqlTextCut = true;
    s.statements = {running, open};
    return s;
}

// The data read is the same at each call and only the limits differ, so any difference between two
// results comes from the limits.
health::DatabaseHealth healthOf(const health::Thresholds& t)
{
    fb::DatabaseHeader header;
    header.sweepInterval = 20'000;
    header.transactions = fb::TransactionCounters{40, 50, 50, 30'000};
    return health::assess("db", header, snapshot(), t);
}

// The cells follow the columns of the table: label, value, warning limit, critical limit, level.
// Using at() turns a missing check into an exception instead of a read past the end.
QStringList row(const health::DatabaseHealth& d, size_t i)
{
    const health::CheckResult& c = d.checks.at(i);
    return {health::checkLabel(c.check), health::checkValueText(c, English),
            health::warningLimitText(c, d.sweepInterval, English), health::criticalLimitText(c, English),
            health::levelText(c.level)};
}

} // namespace

// The rows of the checks table and the verdict as the limits change; judging anew what was
// read gives what a check with those limits would have given.
TEST(HealthTexts, ChecksWithTheirLimitsAndLevels)
{
    // Each limit lies just under a value that was only a warning before: 29,950 is above 25,000,
    // and 7200 seconds are one above 7199. The latter is 1 h 59 min 59 s and is shown without its
    // seconds.
    health::Thresholds tight;
    tight.gapCritical = 25'000;
    tight.ageCriticalSeconds = 7199;
    health::Thresholds off{0, 0, false, 0, 0};
    // The verdict names the checks that passed a limit, together with the limit that gave the
    // level: with the tight limits it quotes 25,000, not the 20,000 also passed. "off" marks a
    // limit that is switched off, an empty cell a check that has none of that kind.
    const struct {
        const char* what;
        health::Thresholds thresholds;
        QStringList gap, sweep, age;
        QString verdict;
    } cases[] = {
        {"the defaults", {},
         {"Next - OAT", "29,950", "20,000", "200,000", "warning"},
         {"OST - OIT", "10", "20,000 (the sweep interval)", "", "healthy"},
         {"Oldest transaction", "2 h 0 min", "1 h 0 min", "8 h 0 min", "warning"},
         "warning: Next - OAT 29,950 is above 20,000; Oldest transaction 2 h 0 min is above 1 h 0 min"},
        {"tight critical limits", tight,
         {"Next - OAT", "29,950", "20,000", "25,000", "critical"},
         {"OST - OIT", "10", "20,000 (the sweep interval)", "", "healthy"},
         {"Oldest transaction", "2 h 0 min", "1 h 0 min", "1 h 59 min", "critical"},
         "critical: Next - OAT 29,950 is above 25,000; Oldest transaction 2 h 0 min is above 1 h 59 min"},
        {"all switched off", off,
         {"Next - OAT", "29,950", "off", "off", "healthy"},
         {"OST - OIT", "10", "off", "", "healthy"},
         {"Oldest transaction", "2 h 0 min", "off", "off", "healthy"},
         "healthy"},
    };
    // Kept across the cases on purpose. It is judged again from the state the previous case left,
    // so levels or limits that were not cleared would show, above all when the last case has to
    // bring critical back to healthy.
    health::DatabaseHealth shown = healthOf({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const health::DatabaseHealth d = healthOf(c.thresholds);
        ASSERT_EQ(d.checks.size(), 4u);
        EXPECT_EQ(row(d, 0), c.gap);
        EXPECT_EQ(row(d, 1), c.sweep);
        EXPECT_EQ(row(d, 2), (QStringList{"OAT - OIT", "10", "", "", "healthy"}));
        EXPECT_EQ(row(d, 3), c.age);
        EXPECT_EQ(health::verdictText(d, English), c.verdict);

        health::judge(shown, c.thresholds);
        EXPECT_EQ(shown.level, d.level);
        for (size_t i = 0; i < d.checks.size(); ++i)
            EXPECT_EQ(row(shown, i), row(d, i)) << i;
    }
    EXPECT_NE(health::levelColor(Level::Healthy), health::levelColor(Level::Warning));
    EXPECT_NE(health::levelColor(Level::Warning), health::levelColor(Level::Critical));

    // With an error there are no counters worth judging. If judge made checks from the empty ones,
    // a failed read could end up as healthy; the verdict must report the error instead.
    health::DatabaseHealth broken;
    broken.error = "no counters";
    health::judge(broken, {});
    EXPECT_TRUE(broken.checks.empty()) << "an error is not judged";
    EXPECT_EQ(health::verdictText(broken, English), "error: no counters");
}

TEST(HealthTexts, EveryFieldOfTheHolder)
{
    const health::DatabaseHealth d = healthOf({});
    ASSERT_TRUE(d.holder);
    // The order is part of the check, as labels and values are compared by position. Times are
    // shown with their age: 06:00:00 is two hours before the snapshot's 08:00:00.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Attachment", "7"},
        {"User", "BOB"},
        {"Role", "REPORTER"},
        {"Remote protocol", "TCPv4"},
        {"Address", "10.1.2.3/48568"},
        {"Host", "office-12"},
        {"OS user", "bob"},
        {"Process", "/opt/reports/bin/reports"},
        {"PID", "13192"},
        {"Authentication", "Srp"},
        {"Client version", "LI-V3.0.11"},
        {"Attached", "2027-01-15 05:00:00, 3 h 0 min ago"},
        {"Transaction", "50"},
        {"Started", "2027-01-15 06:00:00, 2 h 0 min ago"},
        {"Isolation", "concurrency"},
        {"Access", "read-write"},
        {"State", "idle, open"},
    };
    const std::vector<health::Field> fields = health::holderFields(d, English);
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].label, expected[i].first);
        EXPECT_EQ(fields[i].value, expected[i].second) << expected[i].first.toStdString();
    }
    // Nothing needs explaining when a holder was found and the login sees the attachments of other
    // users.
    EXPECT_EQ(health::holderNote(d), "");
    EXPECT_EQ(health::statementsText(*d.snapshot, d.holder->statements),
              "Statement 300, running since 2027-01-15 07:59:55, transaction 50:\nupdate orders\nset total = total + 1");
    EXPECT_EQ(health::endAttachmentQuestion(d.holder->attachment),
              "End attachment 7 of BOB (reports, PID 13192, host office-12)?\n\nIts open transactions are rolled "
              "back, and the program on the other side loses its connection to the database.");

    // What the server leaves empty; no holder; a login that sees only its own attachments.
    fb::MonitoringSnapshot s = snapshot();
    // Replaces BOB by one without connection details, at the position that snapshot() gives him.
    // His transaction still points to attachment 7, so he remains the holder.
    s.attachments[2] = attachment(7, "BOB");
    // BOB is neither SYSDBA nor the database's owner, so the note has to warn even though a holder
    // is named: another user's attachment could hold an older transaction unseen.
    s.loginUser = "BOB";
    fb::DatabaseHeader header;
    header.transactions = s.counters;
    const health::DatabaseHealth bare = health::assess("db", header, s, {});
    for (const health::Field& f : health::holderFields(bare, English)) {
        if (f.label == "Role" || f.label == "Host" || f.label == "PID" || f.label == "Authentication") {
            EXPECT_EQ(f.value, "\u2014") << f.label.toStdString();
        }
    }
    // Only the first line is compared. With no process, PID or host known, the brackets must go
    // too, not stay empty.
    EXPECT_EQ(health::endAttachmentQuestion(bare.holder->attachment).section('\n', 0, 0), "End attachment 7 of BOB?");
    EXPECT_EQ(health::holderNote(bare), "The server shows BOB only its own attachments: an attachment of another user "
                                        "that holds a transaction is not seen.");
    // Removes transaction 50 and leaves ALICE's read-only read committed one, which is open but
    // holds nothing back. The login is set back to SYSDBA so that the note is about the missing
    // holder and not about limited sight.
    s.transactions.erase(s.transactions.begin());
    s.loginUser = "SYSDBA";
    EXPECT_EQ(health::holderNote(health::assess("db", header, s, {})),
              "No attachment holds a transaction open, apart from the server's own and this program's.");
    EXPECT_TRUE(health::holderFields(health::assess("db", header, s, {}), English).empty());
}

TEST(SessionsTexts, SummaryNoticeAndCommands)
{
    fb::MonitoringSnapshot before = snapshot();
    fb::MonitoringSnapshot after = before;
    // Half a second over, to show that the two texts round differently: the clock reads 08:00:05,
    // while the interval is given as 5.5 s.
    after.serverNow = Now + 5'500;
    const health::Sessions first = health::sessionsOf(before);
    const health::Sessions r = health::sessionsOf(after, &before);
    EXPECT_EQ(health::snapshotStatus(first, English),
              "Snapshot 2027-01-15 08:00:00 (local time); the work columns fill from the next snapshot");
    EXPECT_EQ(health::snapshotStatus(r, English),
              "Snapshot 2027-01-15 08:00:05 (local time); the work columns show the 5.5 s before it");
    // Five attachments, less the garbage collector, make four. The program's own is included in
    // that number and then pointed out, so the counts per user add up to the total: 2 + 1 + 1.
    EXPECT_EQ(health::usersSummary(r), "4 attachments: ALICE 2, BOB 1, SYSDBA 1 (one of them this window's own); 1 of "
                                       "the server's own (not counted)");
    EXPECT_EQ(health::limitedNotice(r), "");
    // The login is now neither SYSDBA nor the owner, and the attachments are cut to what such a
    // login would get. With no system attachment in the list, the part about the server's own
    // disappears from the summary.
    fb::MonitoringSnapshot limited = before;
    limited.loginUser = "ALICE";
    limited.attachments = {attachment(5, "ALICE"), attachment(8, "ALICE", false, true)};
    limited.ownAttachmentId = 8;
    const health::Sessions alice = health::sessionsOf(limited);
    EXPECT_EQ(health::usersSummary(alice), "2 attachments: ALICE 2 (one of them this window's own)");
    EXPECT_EQ(health::limitedNotice(alice),
              "The server shows ALICE only the attachments of ALICE: ALICE is not SYSDBA, not the database's owner and "
              "not in the role RDB$ADMIN. Attachments of other users are not listed here and cannot be ended from here.");

    // Returns a pointer into r, which must therefore outlive its use. The cast on the null is
    // needed because both returns of a lambda without a declared type must have the same type.
    auto session = [&r](int64_t id) {
        for (const health::Session& s : r.sessions)
            if (s.attachment.id == id)
                return &s;
        return static_cast<const health::Session*>(nullptr);
    };
    // A null session stands for no selection and must be accepted. The two commands are judged
    // apart: attachment 5 may be ended, but its statement only has a cursor open and is not
    // running, so there is nothing to cancel.
    const struct {
        const char* what;
        const health::Session* session;
        bool end, cancel;
        std::string reason;   // of the first command that is off
    } commands[] = {
        {"nothing selected", nullptr, false, false, "Select an attachment"},
        {"this window's own", session(9), false, false, "is this program's own connection"},
        {"the garbage collector", session(2), false, false, "system attachments are left alone"},
        {"an attachment with an open cursor only", session(5), true, false, "Attachment 5 runs no statement now"},
        {"an attachment running a statement", session(7), true, true, ""},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        const health::CommandState end = health::endCommandState(c.session);
        const health::CommandState cancel = health::cancelCommandState(c.session);
        EXPECT_EQ(end.enabled, c.end);
        EXPECT_EQ(cancel.enabled, c.cancel);
        EXPECT_NE((end.enabled ? cancel.reason : end.reason).toStdString().find(c.reason), std::string::npos)
            << (end.enabled ? cancel.reason : end.reason).toStdString();
    }
    // Checked first because the next line dereferences the result, and an attachment may have no
    // running statement.
    ASSERT_TRUE(health::runningStatement(*session(7)));
    EXPECT_EQ(health::cancelStatementQuestion(*session(7), *health::runningStatement(*session(7))),
              "Cancel statement 300 of attachment 7 (BOB, reports, PID 13192, host office-12)?\n\nIt ends with the "
              "server's cancel error; the attachment stays.\n\nupdate orders\nset total = total + 1");
    EXPECT_EQ(health::sessionCaption(session(7)), "Attachment 7 of BOB (reports, PID 13192, host office-12)");
    EXPECT_EQ(health::sessionCaption(session(2)), "Attachment 2 of Garbage Collector (the server's own)");

    // The age is taken from the later snapshot: the transaction began 90 seconds before Now and
    // that snapshot is 5.5 seconds after it, so 95.5 seconds are shown as "1 min 35 s".
    const std::vector<QStringList> rows = health::transactionRows(r, *session(5), English);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{"61", "2027-01-15 07:58:30", "1 min 35 s", "read committed record version",
                                    "read-only", "running a request"}));
    // Ties the cells to the headers, so a column added to only one of them is noticed.
    EXPECT_EQ(rows[0].size(), health::transactionHeaders().size());
    const QString cut = health::statementsText(r.snapshot, session(5)->statements);
    EXPECT_TRUE(cut.startsWith("Statement 301, cursor open since 2027-01-15 07:59:55, transaction 50:\nxxx")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("x\u2026")) << "a text the server cut";
}

// Firebird 4 and 5 tell when a running statement times out and, from the compiled
// statements, its plan and the routine it is in now with that one's plan.
TEST(SessionsTexts, WhenAStatementTimesOutAndWhatItRunsNow)
{
    // Only the snapshot's clock is used from here; the statement is built separately. The timer
    // ends 115 seconds after that clock, which gives "times out in 1 min 55 s".
    const fb::MonitoringSnapshot s = snapshot();
    fb::MonStatement st;
    st.id = 300;
    st.running = true;
    st.startedAt = Now - 5000;
    st.transactionId = 50;
    st.sqlText = "execute procedure rebuild_totals";
    st.timerEnds = Now + 115'000;
    // The plan begins with a line break, as does the one of the routine below. The expected text
    // has no blank line after "Plan:", so that leading break must not be doubled.
    st.plan = "\nSelect Expression\n    -> Singular";
    fb::PsqlCall call;
    call.objectType = "procedure";
    call.objectName = "REBUILD_TOTALS";
    call.line = 12;
    call.column = 5;
    call.plan = "\nSelect Expression\n    -> Table \"ORDERS\" Full Scan";
    call.planCut = true;
    st.runningIn = call;
    // The order goes from the outside in: the statement, its own plan, the routine it is in now,
    // and that routine's plan. The ellipsis at the end comes from planCut, which concerns the
    // routine's plan alone.
    EXPECT_EQ(health::statementsText(s, {st}),
              "Statement 300, running since 2027-01-15 07:59:55, transaction 50, times out in 1 min 55 s:\n"
              "execute procedure rebuild_totals\n"
              "Plan:\nSelect Expression\n    -> Singular\n"
              "Now in procedure REBUILD_TOTALS (line 12, column 5)\n"
              "Plan of procedure REBUILD_TOTALS:\nSelect Expression\n    -> Table \"ORDERS\" "
              "Full Scan\u2026");
    // A package is put in front of the name with a dot. The column is still 5 here, but without a
    // line it tells nothing, so the whole position is left out; a line without a column is shown
    // by itself.
    call.packageName = "TOTALS";
    call.line.reset();
    EXPECT_EQ(health::psqlCallText(call), "procedure TOTALS.REBUILD_TOTALS");
    call.objectType = "trigger";
    call.packageName.clear();
    call.line = 3;
    call.column.reset();
    EXPECT_EQ(health::psqlCallText(call), "trigger REBUILD_TOTALS (line 3)");
}

TEST(HealthSettings, TheSessionsRefreshIntervalAndWhetherLimitsAreKept)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    // Set by hand before the first KeyStore is opened, so that the store works in the temporary
    // directory. The last line of the test puts the old value back.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    {
        platform::KeyStore registry;
        InitSettingsKeys(registry);
    }
    EXPECT_EQ(health::loadSessionsRefreshSeconds(), health::DefaultRefreshSeconds);
    // Creating the settings keys must not count as keeping limits, or a first start would look as
    // if the user had chosen some.
    EXPECT_FALSE(health::thresholdsKept());
    // Values outside the range are moved to its nearest end: 0 becomes 1 second and 99,999 the
    // maximum, so the interval can't become 0.
    const struct {
        int stored;
        int loaded;
    } intervals[] = {{30, 30}, {1, 1}, {0, 1}, {99'999, health::MaxRefreshSeconds}};
    for (const auto& i : intervals) {
        health::storeSessionsRefreshSeconds(i.stored);
        EXPECT_EQ(health::loadSessionsRefreshSeconds(), i.loaded) << i.stored;
    }
    EXPECT_FALSE(health::thresholdsKept()) << "the interval is no limit";
    {
        platform::KeyStore registry;
        ASSERT_TRUE(registry.openKey(health::HealthKey(), false));
        // Written directly, past storeSessionsRefreshSeconds. A negative number found in the store
        // gives the default, whereas the 0 stored above became 1.
        registry.writeInteger("SessionsRefreshSeconds", -4);
        registry.writeInteger("AgeWarningSeconds", 600);
    }
    EXPECT_EQ(health::loadSessionsRefreshSeconds(), health::DefaultRefreshSeconds) << "out of range: the default";
    // One stored limit is enough, here the age warning; the others are still missing from the
    // store.
    EXPECT_TRUE(health::thresholdsKept());
    qputenv("XDG_CONFIG_HOME", oldHome);
}
