// The transaction health dialog on a health already read (no server): the verdict and the
// checks coloured by level, every field of the holder, limits changed in the dialog judging
// the checks anew at once, kept in the key store on request, and the built-in defaults.
#include "actions/TransactionHealthDlg.h"
#include "health/HealthSettings.h"
#include "health/HealthTexts.h"
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "support/ActionTests.h"
#include "support/QtTestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

using actions::TransactionHealthDlg;
using health::Level;

namespace {

// Milliseconds, as are all times in this snapshot. A fixed moment keeps the age of the transaction
// at two hours whenever the test runs.
constexpr fb::ServerTime Now = 1'800'000'000'000;
constexpr int64_t Hour = 3600 * 1000;

// BOB's attachment 7 holds transaction 50, two hours old, and runs an update; Next - OAT is 29,950.
health::DatabaseHealth heldDatabase(bool withHolder = true)
{
    // Builds by hand what the server would report. Without the holder, both attachments remain but
    // no transaction or statement does, while the counters keep the same gap.
    fb::MonitoringSnapshot s;
    s.serverNow = Now;
    s.takenAtUtcMs = Now;
    // The two equal values of 50 leave a gap of only 10 to the 40 before them, and the large gap
    // is 30,000 - 50 = 29,950.
    s.counters = {40, 50, 50, 30'000};
    // Matches the id of the second attachment below, which is this program's own and must not be
    // taken for the holder.
    s.ownAttachmentId = 9;
    s.loginUser = "SYSDBA";
    fb::MonAttachment bob;
    bob.id = 7;
    bob.user = "BOB";
    bob.remoteProcess = "/usr/bin/isql-fb";
    bob.remotePid = 4711;
    fb::MonAttachment own;
    own.id = 9;
    own.user = "SYSDBA";
    own.own = true;
    s.attachments = {bob, own};
    if (withHolder) {
        fb::MonTransaction t;
        // The same number as the oldest active transaction in the counters. This links attachment
        // 7 to the gap.
        t.id = 50;
        t.attachmentId = 7;
        t.startedAt = Now - 2 * Hour;
        s.transactions = {t};
        fb::MonStatement st;
        st.id = 300;
        st.attachmentId = 7;
        st.running = true;
        st.sqlText = "update orders set total = total + 1";
        s.statements = {st};
    }
    fb::DatabaseHeader header;
    // The gap of 10 between OST and OIT is far below this interval, so that check comes out
    // healthy.
    header.sweepInterval = 20'000;
    header.transactions = s.counters;
    return health::assess("/srv/db/sales.fdb", header, s, {});
}

// The cell must have an item, since item() returns null for one never filled. Columns 2 and 3 hold
// the warning and critical limits, column 4 the level with its colour.
QString cell(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }
QColor background(QTableWidget* table, int row) { return table->item(row, 4)->background().color(); }

} // namespace

TEST(HealthDialog, LimitsChangedInTheDialogJudgeTheChecksAnew)
{
    QTemporaryDir home;   // a key store of its own, empty
    // Has to be set before the first key store is opened, so that the test neither reads nor
    // changes the settings of the user who runs it.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    {
        platform::KeyStore registry;
        InitSettingsKeys(registry);
    }
    // Counts the waits for the server. It must still be at zero after all the changes of limits,
    // because these are judged on the snapshot already read.
    testsupport::CountingPolling polling;
    actions::ActionContext context;
    context.polling = &polling;
    context.serverName = "dbhost";
    TransactionHealthDlg dialog(context, QStringLiteral("/srv/db/sales.fdb"), heldDatabase(), health::Thresholds{});
    EXPECT_EQ(dialog.windowTitle(), "Transaction health - sales.fdb");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.lblSource->text().startsWith("/srv/db/sales.fdb on dbhost, snapshot ")) << dialog.lblSource->text().toStdString();
    // 29,950 is over the default warning limit of 20,000, and the verdict names the check that
    // decided it.
    EXPECT_TRUE(dialog.lblVerdict->text().startsWith("warning: Next - OAT ")) << dialog.lblVerdict->text().toStdString();
    EXPECT_EQ(dialog.lblVerdict->palette().color(QPalette::Window), health::levelColor(Level::Warning));
    // Numbers are compared in the form of the current locale, as the dialog writes them, so the
    // test does not depend on the language of the machine.
    EXPECT_EQ(dialog.counterValues["OAT"]->text(), QLocale().toString(50));
    EXPECT_EQ(dialog.counterValues["Open transactions"]->text(), "1");

    ASSERT_EQ(dialog.tblChecks->rowCount(), 4);
    // Row 2 is left out because it has no level. It is checked on its own after the loop.
    const struct {
        int row;
        const char* check;
        const char* level;
        Level colour;
    } rows[] = {
        {0, "Next - OAT", "warning", Level::Warning},
        {1, "OST - OIT", "healthy", Level::Healthy},
        {3, "Oldest transaction", "warning", Level::Warning},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.check);
        EXPECT_EQ(cell(dialog.tblChecks, r.row, 0), r.check);
        EXPECT_EQ(cell(dialog.tblChecks, r.row, 4), r.level);
        EXPECT_EQ(background(dialog.tblChecks, r.row), health::levelColor(r.colour));
    }
    EXPECT_EQ(cell(dialog.tblChecks, 2, 0), "OAT - OIT");
    EXPECT_EQ(cell(dialog.tblChecks, 2, 4), "") << "shown, never judged";

    EXPECT_EQ(dialog.holderValues["Attachment"]->text(), "7");
    EXPECT_EQ(dialog.holderValues["Process"]->text(), "/usr/bin/isql-fb");
    EXPECT_EQ(dialog.holderValues["PID"]->text(), "4711");
    // No host was set for the attachment. An unknown field shows a dash, unlike the empty text
    // used when there is no holder at all.
    EXPECT_EQ(dialog.holderValues["Host"]->text(), "\u2014");
    EXPECT_EQ(dialog.holderValues.size(), 17);
    EXPECT_TRUE(dialog.edtStatements->toPlainText().endsWith("update orders set total = total + 1"));
    EXPECT_TRUE(dialog.btnEndAttachment->isEnabled());
    EXPECT_TRUE(dialog.lblLimitsOrigin->text().startsWith("The defaults: none kept")) << dialog.lblLimitsOrigin->text().toStdString();

    // Tighter limits: critical at once, without the server.
    dialog.spnGapCritical->setValue(25'000);
    // The spin box signals its change at once, so the new verdict is there without running the
    // event loop. 29,950 is now over the critical limit of 25,000.
    EXPECT_TRUE(dialog.lblVerdict->text().startsWith("critical: Next - OAT ")) << dialog.lblVerdict->text().toStdString();
    EXPECT_EQ(background(dialog.tblChecks, 0), health::levelColor(Level::Critical));
    EXPECT_EQ(cell(dialog.tblChecks, 0, 3), QLocale().toString(25'000));
    EXPECT_TRUE(dialog.lblLimitsOrigin->text().startsWith("Changed here, not kept"));
    // Every limit off: healthy.
    for (QSpinBox* box : {dialog.spnGapWarning, dialog.spnGapCritical, dialog.spnAgeWarning, dialog.spnAgeCritical})
        box->setValue(0);
    // The sweep check has no number of its own to set to 0, so a box switches it off.
    dialog.chkSweepGap->setChecked(false);
    EXPECT_EQ(dialog.lblVerdict->text(), "healthy");
    EXPECT_EQ(dialog.health().level, Level::Healthy);
    EXPECT_EQ(cell(dialog.tblChecks, 0, 2), "off");
    // With nothing stored, loading gives the defaults. The dialog holds only zeros by now, so the
    // two would differ if a change were stored without the button.
    EXPECT_EQ(health::loadThresholds(), health::Thresholds{}) << "nothing kept before Keep";

    dialog.btnKeepLimits->click();
    // The zeros must come back as zeros: a limit switched off is a stored choice and not a missing
    // value to be replaced by its default.
    EXPECT_EQ(health::loadThresholds(), (health::Thresholds{0, 0, false, 0, 0}));
    EXPECT_TRUE(dialog.lblLimitsOrigin->text().startsWith("Kept in the key store, key Ordwell\\Settings\\Health"))
        << dialog.lblLimitsOrigin->text().toStdString();
    dialog.btnDefaultLimits->click();
    // The defaults return to the boxes and the checks are judged with them straight away, so the
    // gap of 29,950 is a warning again.
    EXPECT_EQ(dialog.thresholds(), health::Thresholds{});
    EXPECT_EQ(dialog.health().level, Level::Warning);
    EXPECT_EQ(dialog.spnGapWarning->value(), 20'000);
    EXPECT_EQ(polling.pauses, 0) << "no wait for the server";

    // A dialog opened later starts with the limits kept, and says where they come from.
    dialog.btnKeepLimits->click();
    // Takes its limits from the store and not from the first dialog. The snapshot has no holder
    // this time, which empties the holder's fields and disables the button that ends an
    // attachment.
    TransactionHealthDlg later(context, QStringLiteral("/srv/db/sales.fdb"), heldDatabase(false), health::loadThresholds());
    EXPECT_TRUE(later.lblLimitsOrigin->text().startsWith("Kept in the key store"));
    EXPECT_FALSE(later.btnEndAttachment->isEnabled()) << "no holder";
    EXPECT_EQ(later.holderValues["Attachment"]->text(), "");
    EXPECT_EQ(later.lblHolderNote->text(),
              "No attachment holds a transaction open, apart from the server's own and this program's.");
    EXPECT_EQ(later.tblChecks->rowCount(), 3) << "no holder: no age to check";
}

VIGILO_QT_TEST_MAIN()
