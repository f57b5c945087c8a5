// The metadata window and the table names, started from the main window's tree against the
// test server: confirmations, the empty result, a table's DDL with its templates, failures
// with the polling timer left as it was, and the table names loaded on demand.
#include "monitor/MonitorTree.h"
#include "app/VigiloForm.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "platform/CurrentPrinter.h"
#include "textview/IBPageSetup.h"
#include "textview/IBVerboseFrm.h"
#include "textview/PrintHeaderFooter.h"
#include "textview/SynEditPrint.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// Both texts are compared for exact equality, down to the two blanks after the full stop, so a
// change of wording in the program must be repeated here.
const QString Confirmation = QStringLiteral("Vorgang kann lange dauern.  Trotzdem ausf\u00fchren?");
const QString NoMetadata = QStringLiteral("Keine Metadaten vorhanden.");

// The main window connected to the test server over TCP, with a database attached so that
// the server lists it.
class MetadataWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Read before any fixture object exists, hence before a ScriptedDialogs member can stand
        // in. The Escape check needs this pointer to bring the real message boxes back.
        s_qtDialogs = &platform::dialogs();
        s_db = new ScratchDatabase("metadata_window.fdb");
        // The tests count on what is here and on what is absent. A domain, view, generator or
        // foreign key added to this script would break the empty-message cases, and a third table
        // would break the counts of table names.
        s_db->execute("create table CUSTOMER (ID integer not null primary key, NAME varchar(20));\n"
                      "create table ACCOUNT (ID integer);\n"
                      "create procedure P_ONE returns (X integer) as begin x = 1; suspend; end;\n"
                      "create trigger T_CUSTOMER for CUSTOMER before insert as begin new.NAME = 'x'; end;\n"
                      "create role CLERK;\n"
                      "grant select on CUSTOMER to role CLERK;\n");
        // Held open for the whole suite: the server lists a database while someone is attached to
        // it, and database() finds its node from that list.
        s_keep = new fb::Attachment(s_db->attach());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation, because the attachment was made from the database object.
        delete s_keep;
        delete s_db;
    }

    void SetUp() override
    {
        testsupport::fillConnectionPanel(w);
        w.connectBtn()->click();
        // A fatal failure in SetUp keeps the test body from running, so tests may use database()
        // without a null check. Messages are looked at first so that a failed connect reports its
        // own text rather than just a missing node.
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
        ASSERT_TRUE(database());
    }

    QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& caption)
    {
        // Searches direct children by exact text in column 0. A null parent gives null, so nested
        // calls such as child(child(...), "Tables") need no check in between.
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == caption)
                return parent->child(i);
        return nullptr;
    }
    // Looked up afresh on each call, since a refresh replaces the items. A pointer kept across
    // PoolingTimerTimer() must be fetched again.
    QTreeWidgetItem* database() { return child(w.attachedDatabasesNode(), QString::fromStdString(s_db->path())); }
    QTreeWidgetItem* category(const QString& caption) { return child(database(), caption); }

    // Double-clicks the entry; a metadata window that opens is read and closed. Returns its
    // lines, empty when none opened; its caption and whether it colours SQL go to `caption`
    // and `sql`.
    QString caption;
    // Unlike `caption`, this is not reset by open(): it keeps the value of the last window that
    // opened, so read it after a call that did open one.
    bool sql = false;
    QStringList open(QTreeWidgetItem* node)
    {
        QStringList lines;
        bool opened = false;
        bool pausedMeanwhile = false;
        caption.clear();
        // The double-click blocks while the window is modal, and this action runs inside that
        // time. Everything needed from the window is copied out before close(), which lets the
        // double-click return.
        whenModal<TfrmVerbose>([&](TfrmVerbose* frm) {
            opened = true;
            lines = frm->lines().ToStringList();
            caption = frm->windowTitle();
            sql = frm->SynEdit->Highlighter() != nullptr;
            pausedMeanwhile = !w.session().pollingTimer().isActive();
            frm->close();
        }, [&] { doubleClick(node); });
        // With no window both flags stay false and the check passes; with a window the timer must
        // have been inactive at that moment. Whether it runs again afterwards is for each test to
        // check.
        EXPECT_EQ(opened, pausedMeanwhile) << "the timer is paused while the window shows";
        return lines;
    }

    // The tree's double-click signal on the entry, as the mouse gives it.
    void doubleClick(QTreeWidgetItem* node)
    {
        // The signal alone would leave the current item where it was; a real double-click moves it
        // first.
        w.treeView()->setCurrentItem(node);
        emit w.treeView()->itemDoubleClicked(node, 0);
    }

    // Runs the code; a modal widget of type D that it opens meanwhile goes to the action.
    template <typename D>
    static void whenModal(const std::function<void(D*)>& action, const std::function<void()>& code)
    {
        // The timeouts are delivered by the event loop of the modal widget that `code` opens. If
        // `code` returns without running an event loop, the timer dies here unfired and the action
        // is never called.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* modal = qobject_cast<D*>(QApplication::activeModalWidget())) {
                // Stopped before the action, which may run an event loop of its own, so that the
                // action is called at most once. A modal widget of another type leaves the polling
                // on.
                poll.stop();
                action(modal);
            }
        });
        poll.start(10);
        code();
    }

    // Declared before the window, so the scripted dialogs are in place while the window is built
    // and are still there while it is destroyed.
    ScriptedDialogs dialogs;
    TVigiloFrm w;
    // Shared by all tests of the suite: a test that changes the schema has to undo it, as the one
    // creating ZEBRA does.
    static ScratchDatabase* s_db;
    static fb::Attachment* s_keep;
    static platform::DialogSeam* s_qtDialogs;   // the program's own dialogs
};

ScratchDatabase* MetadataWindow::s_db = nullptr;
fb::Attachment* MetadataWindow::s_keep = nullptr;
platform::DialogSeam* MetadataWindow::s_qtDialogs = nullptr;

} // namespace

TEST_F(MetadataWindow, TheLongKindsAskFirstAndNoOrEscapeEndsEverything)
{
    const struct {
        const char* caption;
        const char* expected;   // a line the window shows after Yes
        const char* subject;    // what its caption names after the database
    } kinds[] = {
        {"View all Metadata", "CREATE TABLE CUSTOMER (", "All metadata"},
        {"Stored Procedures", "CREATE PROCEDURE P_ONE", "Stored procedures"},
        {"Trigger", "CREATE TRIGGER T_CUSTOMER FOR CUSTOMER", "Triggers"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.caption);
        dialogs.messages.clear();
        dialogs.answers = {platform::No};
        EXPECT_TRUE(open(category(k.caption)).isEmpty());
        EXPECT_EQ(dialogs.texts(), QStringList{Confirmation});
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Confirmation);
        EXPECT_EQ(dialogs.messages[0].buttons, platform::Yes | platform::No);
        EXPECT_TRUE(w.session().pollingTimer().isActive());

        // The messages are not cleared after the No round, so the count of 2 below means one
        // question per round and no error after Yes.
        dialogs.answers = {platform::Yes};
        QStringList lines = open(category(k.caption));
        EXPECT_EQ(caption, QStringLiteral("ZE/DI Vovadu - metadata_window.fdb: ") + k.subject);
        EXPECT_TRUE(sql) << "DDL in SQL colours";
        EXPECT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join('\n').toStdString();
        // Searched in the joined text because `expected` may be just the beginning of a line, as
        // in "CREATE PROCEDURE P_ONE".
        EXPECT_TRUE(lines.join('\n').contains(k.expected)) << lines.join('\n').toStdString();
        EXPECT_TRUE(w.session().pollingTimer().isActive());
    }

    // Escape on the real box answers No.
    platform::ScopedDialogs realBoxes(s_qtDialogs);
    // From here the question appears in a real box and not in dialogs.messages, so its text is
    // taken from the box itself.
    QString asked;
    QStringList lines;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    }, [&] { lines = open(category("Trigger")); });
    EXPECT_EQ(asked, Confirmation);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(w.session().pollingTimer().isActive());
}

TEST_F(MetadataWindow, CategoriesShowTheirDdlOrTheEmptyMessageWithoutAsking)
{
    // Indexes counts as empty although CUSTOMER has a primary key: the index behind the key is not
    // listed.
    const struct {
        const char* caption;
        const char* expected;   // empty: the empty message
    } kinds[] = {
        {"Domains", ""},
        {"Indexes", ""},
        {"Views", ""},
        {"Generators", ""},
        {"External Functions", ""},
        {"Exceptions", ""},
        {"Blob Filters", ""},
        {"Roles", "CREATE ROLE CLERK;"},
        {"Foreign Keys", ""},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.caption);
        dialogs.messages.clear();
        QStringList lines = open(category(k.caption));
        if (*k.expected) {
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
            // A whole line has to match here, unlike the substring search for the long kinds.
            EXPECT_TRUE(lines.contains(k.expected)) << lines.join('\n').toStdString();
            EXPECT_EQ(caption, QStringLiteral("ZE/DI Vovadu - metadata_window.fdb: %1").arg(k.caption));
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            // Fatal, because the next line reads messages[0].
            ASSERT_EQ(dialogs.texts(), QStringList{NoMetadata});
            EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Plain);
        }
        EXPECT_TRUE(w.session().pollingTimer().isActive());
    }
}

TEST_F(MetadataWindow, ATableShowsItsDdlAndGrantsWithTheTemplatesBelow)
{
    // The table entries do not exist until this double-click loads them; without it child() would
    // find no CUSTOMER.
    doubleClick(category("Tables"));
    QStringList lines = open(child(category("Tables"), "CUSTOMER"));
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(caption, QStringLiteral("ZE/DI Vovadu - metadata_window.fdb: Table CUSTOMER"));
    EXPECT_TRUE(sql) << "the DDL and the templates in SQL colours";
    int heading = lines.indexOf("/* ---- Insert SQL---- */");
    // indexOf gives -1 when the heading is missing. Requiring at least 2 also keeps lines[heading
    // - 1] valid and distinct from the first DDL line.
    ASSERT_GT(heading, 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "CREATE TABLE CUSTOMER (");
    // The last DDL line carries the templates' first line, one blank.
    EXPECT_EQ(lines[heading - 1], "GRANT SELECT ON CUSTOMER TO ROLE CLERK; ");
    EXPECT_EQ(lines.mid(heading + 1, 4), (QStringList{"Insert into CUSTOMER (", "ID,", "NAME)", "values ("}));
    EXPECT_TRUE(lines.contains("order by ID"));
    EXPECT_EQ(lines.last(), " ");
}

// A table's DDL on paper and in HTML carries what the window's caption says and who printed
// it; Page Setup names its lengths in words. No sample text of the print engine anywhere.
TEST_F(MetadataWindow, ATablePrintsWithItsCaptionThePageTheDateAndWhoPrinted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A reference to the program's shared printer, so what is set here outlasts the test; the file
    // name is cleared again at the end. PDF output needs no installed printer, and a fixed paper
    // size keeps the layout independent of the machine's default.
    QPrinter& printer = platform::currentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString expectedCaption = QStringLiteral("ZE/DI Vovadu - metadata_window.fdb: Table CUSTOMER");

    doubleClick(category("Tables"));
    QStringList printed;
    QByteArray html;
    QStringList setupLabels;
    bool setupSeen = false;
    whenModal<TfrmVerbose>([&](TfrmVerbose* frm) {
        // Each step scripts its answers just before triggering the command that will ask for them.
        dialogs.printAnswers = {true};
        dialogs.fileNames = {dir.filePath("customer.pdf")};
        frm->FilePrintCmd->trigger();
        // The texts come from the print engine's first page, so the PDF itself need not be parsed.
        for (const textview::PrintedText& t : frm->SynEditPrint->Page(1).texts)
            printed << t.text;

        dialogs.fileNames = {dir.filePath("customer.html")};
        frm->SaveHTML->trigger();
        QFile file(dir.filePath("customer.html"));
        // If the export wrote no file, `html` stays empty and the title check below fails.
        if (file.open(QIODevice::ReadOnly))
            html = file.readAll();

        // Queued before the trigger, which blocks while Page Setup is open: the zero timer fires
        // in that dialog's event loop, reads the labels and rejects the dialog so that trigger()
        // can return. Queued afterwards it would come too late.
        QTimer::singleShot(0, [&] {
            if (auto* setup = qobject_cast<TPageSetupDlg*>(QApplication::activeModalWidget())) {
                setupSeen = true;
                for (const QLabel* l : setup->Margins->findChildren<QLabel*>())
                    setupLabels << l->text();
                setup->reject();
            }
        });
        frm->FilePageSetup->trigger();
        frm->close();
    }, [&] { doubleClick(child(category("Tables"), "CUSTOMER")); });
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    const QString page = printed.join(QLatin1Char('|'));
    EXPECT_TRUE(printed.contains(expectedCaption)) << page.toStdString();
    // Matched by its beginning, so the total number of pages does not matter.
    EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [](const QString& t) { return t.startsWith("Page: 1 of "); }))
        << page.toStdString();
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    EXPECT_TRUE(page.contains(QStringLiteral("Print Date: ") + today)) << page.toStdString();
    // With an empty name, a bare "Printed by " would satisfy the next check.
    ASSERT_FALSE(textview::loginName().isEmpty());
    EXPECT_TRUE(printed.contains(QStringLiteral("Printed by ") + textview::loginName())) << page.toStdString();
    for (const char* sample : {"This is the first line in the header", "Max Mustermann", "Source file exported"})
        EXPECT_FALSE(page.contains(QLatin1String(sample)) || html.contains(sample)) << sample;
    EXPECT_TRUE(html.contains("<title>" + expectedCaption.toUtf8() + "</title>")) << html.left(400).toStdString();

    // Without this, a dialog that never opened would leave no labels, and the loop over them would
    // pass without checking anything.
    ASSERT_TRUE(setupSeen);
    EXPECT_TRUE(setupLabels.contains(QStringLiteral("Internal margin of header and footer:")))
        << setupLabels.join('|').toStdString();
    for (const QString& label : setupLabels)
        EXPECT_FALSE(label.contains(QLatin1String("HF"))) << label.toStdString();
    printer.setOutputFileName(QString());
}

TEST_F(MetadataWindow, AFailureShowsTheErrorOpensNoWindowAndKeepsTheTimerState)
{
    // A database node whose path the server cannot open, with its categories.
    auto* gone = new QTreeWidgetItem(w.attachedDatabasesNode(), QStringList{"/nonexistent/gone.fdb"});
    for (const char* caption : {"Domains", "View all Metadata", "Tables"})
        new QTreeWidgetItem(gone, QStringList{caption});
    // Also added by hand, because loading the names of this database would fail.
    auto* table = new QTreeWidgetItem(child(gone, "Tables"), QStringList{"CUSTOMER"});

    // Polling has to come first: the stop button is not undone, and the table check after the loop
    // relies on the timer still being stopped.
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "Stopped" : "Polling");
        if (stopped)
            w.stopBtn()->click();
        dialogs.messages.clear();
        EXPECT_TRUE(open(child(gone, "Domains")).isEmpty());
        dialogs.answers = {platform::Yes};
        EXPECT_TRUE(open(child(gone, "View all Metadata")).isEmpty());
        // In order: the error from Domains, the confirmation for View all Metadata, and the error
        // after answering Yes.
        ASSERT_EQ(dialogs.messages.size(), 3u) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
        EXPECT_TRUE(dialogs.messages[0].text.contains("gone.fdb")) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(dialogs.messages[2].kind, platform::MsgKind::AppError);
        EXPECT_EQ(w.session().pollingTimer().isActive(), !stopped);
        // No override cursor may be left behind when the read fails.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // A table: the templates fail first (with the statement), then the DDL; no window.
    dialogs.messages.clear();
    EXPECT_TRUE(open(table).isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join('\n').toStdString();
    // The message carries the failed statement after a carriage return, which tells the templates'
    // failure from that of the DDL.
    EXPECT_TRUE(dialogs.messages[0].text.contains("\rselect * from CUSTOMER")) << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(w.session().pollingTimer().isActive());
}

TEST_F(MetadataWindow, TableNamesLoadOnDemandAndAgainAfterARefresh)
{
    QTreeWidgetItem* tables = category("Tables");
    doubleClick(tables);
    ASSERT_EQ(tables->childCount(), 2) << dialogs.texts().join('\n').toStdString();
    // CUSTOMER was created first, so this order shows that the names are sorted and not listed by
    // creation.
    EXPECT_EQ(tables->child(0)->text(0), "ACCOUNT");
    EXPECT_EQ(tables->child(1)->text(0), "CUSTOMER");
    EXPECT_EQ(nodePicture(tables->child(1)), monitor::PicTable);
    EXPECT_FALSE(tables->isExpanded());

    // Loaded once: a further double-click reads nothing.
    s_db->execute("create table ZEBRA (ID integer);\n");
    doubleClick(tables);
    EXPECT_EQ(tables->childCount(), 2);

    // Called directly instead of waiting for the timer. The old `tables` pointer is not used after
    // this.
    w.PoolingTimerTimer();   // a refresh rebuilds the database's entries
    tables = category("Tables");
    ASSERT_EQ(tables->childCount(), 0);
    doubleClick(tables);
    // ZEBRA is now included: 0 entries after the refresh, 3 after loading.
    EXPECT_EQ(tables->childCount(), 3);
    // The database is shared with the other tests, which expect two tables.
    s_db->execute("drop table ZEBRA;\n");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(MetadataWindow, ADatabaseWithoutTablesIsReadAgainEachTimeAndAFailureAddsNothing)
{
    ScratchDatabase empty("metadata_window_empty.fdb");
    // The attachment makes the server list the new database; the refresh that follows brings it
    // into the tree.
    fb::Attachment keep = empty.attach();
    w.PoolingTimerTimer();
    QTreeWidgetItem* tables = child(child(w.attachedDatabasesNode(), QString::fromStdString(empty.path())), "Tables");
    ASSERT_TRUE(tables);
    doubleClick(tables);
    EXPECT_EQ(tables->childCount(), 0);
    empty.execute("create table FIRST_ONE (ID integer);\n");
    doubleClick(tables);
    // From 0 to 1 with no refresh in between: a node that got no entries is read again, whereas
    // one with entries is not.
    EXPECT_EQ(tables->childCount(), 1);
    // An empty list of tables is silent, unlike the categories that answer with the no-metadata
    // message.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    auto* gone = new QTreeWidgetItem(w.attachedDatabasesNode(), QStringList{"/nonexistent/gone.fdb"});
    auto* goneTables = new QTreeWidgetItem(gone, QStringList{"Tables"});
    doubleClick(goneTables);
    EXPECT_EQ(goneTables->childCount(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    // Closed while `empty` still exists. Should an assertion leave the test early, `keep` is still
    // destroyed first, being declared after it.
    keep.close();
}

VIGILO_QT_TEST_MAIN()
