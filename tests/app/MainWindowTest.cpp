// The main window against the real test server: connecting and disconnecting through
// its buttons, the controls of each connection state, the monitor tree, polling.
#include "monitor/MonitorTree.h"
#include "app/VigiloAboutForm.h"
#include "app/ElidingLabel.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/ConcurrencyGate.h"
#include "support/ConnectionPanel.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "platform/Work.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <firebird/Interface.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

// Disconnected means no service attachment. Polling means attached with the timer running, and
// Stopped means attached with the timer off. expectState derives what it expects of each control
// from these two facts and the chosen protocol.
enum class State { Disconnected, Polling, Stopped };

QString serverHost() { return QString::fromStdString(TestServer::get().host); }

// A window set up for the test server over TCP with the test login.
struct Window {
    TVigiloFrm w;
    // Fills the panel only; nothing is attached until the test clicks Connect. A test can
    // therefore still change the password, the protocol or the monitor source first, or pass a
    // server of its own such as "localhost/40000".
    Window(const QString& server = serverHost())
    {
        testsupport::fillConnectionPanel(w, server.toStdString(), TestServer::get().login);
    }
};

// Compares the box's background (Base) with the Button colour the application palette gives that
// kind of widget. The look of a switched-off box is checked apart from isEnabled(), because either
// could be right without the other.
bool showsButtonFace(QWidget* box)
{
    return box->palette().color(QPalette::Base) == QApplication::palette(box).color(QPalette::Button);
}

// Checks the controls of the connection panel, the timer and the service attachment against one
// state. It clicks nothing, so a test can call it after each step. The trace puts the state's
// number into failure messages, since many calls share these lines.
void expectState(TVigiloFrm& w, State s)
{
    SCOPED_TRACE(static_cast<int>(s));
    const bool connected = s != State::Disconnected;
    const bool local = w.protocolCombo()->currentIndex() == 0;
    // The server name box depends on the protocol as well as the connection: Disconnected with TCP
    // it is enabled, Disconnected with Local (index 0) it is off, and once connected it is off
    // whatever the protocol.
    EXPECT_EQ(w.serverNameEdit()->isEnabled(), !connected && !local);
    EXPECT_EQ(showsButtonFace(w.serverNameEdit()), connected || local);
    // The casts give the list one element type; a combo box and line edits mixed would not deduce
    // to a common one.
    for (QWidget* box : {static_cast<QWidget*>(w.protocolCombo()), static_cast<QWidget*>(w.userNameEdit()),
                         static_cast<QWidget*>(w.passWordEdit())}) {
        EXPECT_EQ(box->isEnabled(), !connected) << box->objectName().toStdString();
        EXPECT_EQ(showsButtonFace(box), connected) << box->objectName().toStdString();
    }
    // The poll time box is locked only while the timer runs, so Stopped frees it although the
    // connection still stands. The other boxes follow the connection alone.
    EXPECT_EQ(w.poolingTimeEdit()->isEnabled(), s != State::Polling);
    EXPECT_EQ(showsButtonFace(w.poolingTimeEdit()), s == State::Polling);
    EXPECT_TRUE(w.poolingTimeUpDown()->upButton()->isEnabled());
    EXPECT_EQ(w.connectBtn()->isEnabled(), !connected);
    EXPECT_EQ(w.disconnectBtn()->isEnabled(), connected);
    // isVisibleTo asks whether the button would show if the window did. Most tests never show the
    // window, so isVisible() would be false for every button. Stop and Resume take turns: exactly
    // one of them is meant to be visible.
    EXPECT_EQ(w.stopBtn()->isVisibleTo(&w), s != State::Stopped);
    // In the Stopped state the Stop button is hidden, so whether it is enabled is left open.
    if (s != State::Stopped) {
        EXPECT_EQ(w.stopBtn()->isEnabled(), s == State::Polling);
    }
    EXPECT_EQ(w.resumeBtn()->isVisibleTo(&w), s == State::Stopped);
    EXPECT_EQ(w.aboutItem()->isEnabled(), s != State::Polling);
    EXPECT_EQ(w.session().pollingTimer().isActive(), s == State::Polling);
    EXPECT_EQ(w.session().service().isAttached(), connected);
}

// Takes column 0 of the direct children only, in tree order and with duplicates kept. Called on
// the invisible root item it gives the top-level captions.
QStringList childCaptions(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// The match is exact, including letter case, and the first one wins when captions repeat. The
// result is null when there is none, so callers check it before use. It belongs to the tree and
// must be looked up again after a refresh, which makes new nodes.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

// The window's tree as indented text, in the form vigilo-cli prints.
QString treeText(QTreeWidget* tree)
{
    QString out;
    // A std::function with a name, because the lambda calls itself; it is captured by reference
    // and used only inside this function.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        // Two spaces for each level: a root starts at the margin, a database below it at column 2
        // and its entries at column 4. The comparison with vigilo-cli and the search for a single
        // database line both depend on this.
        out += QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

fb::Login loginOf(const std::string& user, const std::string& password) { return fb::Login{user, password}; }

// A random password for the users a test creates on the test server.
std::string randomPassword()
{
    // The upper bound is excluded, so the number lies between 100000 and 999998 and always has six
    // digits. The password is thus always seven characters long, which the long password test
    // counts on.
    return "p" + std::to_string(QRandomGenerator::global()->bounded(100000, 999999));
}

// What Firebird's own service tool reports about the attached databases: the summary line
// as the tree shows it, and the database paths.
struct AttachedDatabasesReport {
    // Built in the exact wording of the tree's first line, for example "Attachments = 3, Databases
    // = 2", so the tests can compare it as plain text.
    QString summary;
    // Sorted, so whoever compares it with the tree has to sort the tree's captions too.
    QStringList paths;
};

// Runs fbsvcmgr as a separate program and picks three kinds of line out of its output. This gives
// the tests a figure that does not pass through the window's own reading code.
AttachedDatabasesReport reportedByFbsvcmgr()
{
    const testsupport::ProgramResult r =
        testsupport::runWithTestLogin("fbsvcmgr", {TestServer::get().host + ":service_mgr", "-info_svr_db_info"});
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. After a failure the function still returns what it could parse.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QString attachments, databases;
    AttachedDatabasesReport report;
    for (const QString& line : QString::fromStdString(r.out).split('\n')) {
        // Everything after the first colon is the value, so a colon inside a database path does
        // not cut it short. "Number of databases: 2" gives "2".
        const QString value = line.section(':', 1).trimmed();
        if (line.contains("Number of attachments:"))
            attachments = value;
        else if (line.contains("Number of databases:"))
            databases = value;
        else if (line.contains("Database in use:"))
            report.paths << value;
    }
    // An empty number means the expected line was not in the output. Having no paths is not
    // treated as a failure, since a server may have no database open.
    EXPECT_FALSE(attachments.isEmpty() || databases.isEmpty()) << r.out;
    report.summary = QStringLiteral("Attachments = %1, Databases = %2").arg(attachments, databases);
    report.paths.sort();
    return report;
}

// The next transaction number of a database, read without a transaction.
int64_t nextTransaction(fb::Attachment& att)
{
    // An information request on the attachment itself. Reading the counter through SQL would need
    // a transaction and so move the very number being watched.
    const std::vector<unsigned char> answer = att.info({isc_info_next_transaction, isc_info_end});
    fb::InfoReader r(answer);
    // Steps through the answer item by item until the wanted tag turns up; the end tag or the end
    // of the buffer stops the search.
    while (!r.atEnd()) {
        const fb::InfoReader::Item it = r.item();
        if (it.tag == isc_info_next_transaction)
            return it.number();
        if (it.tag == isc_info_end)
            break;
    }
    // The failure is recorded here because the return value alone could hide it: two failed
    // readings would both be -1 and compare equal.
    ADD_FAILURE() << "the server did not report the next transaction";
    return -1;
}

// What a test created on the test server (users), dropped again when the test ends.
struct DroppedAtTheEnd {
    // Held by reference, so the object has to be declared after the database it uses. Locals are
    // destroyed in reverse order, which also means that attachments declared later are closed
    // before the users are dropped.
    ScratchDatabase& db;
    // May hold several statements, each ended by a semicolon, as with the two users of the tree
    // test.
    std::string dropSql;
    ~DroppedAtTheEnd()
    {
        // An exception leaving a destructor would end the whole test program, so a failed drop is
        // swallowed and the remaining tests still run.
        try {
            db.execute(dropSql);
        } catch (const fb::Error&) {
        }
    }
};

// Counts the refreshes that read the real server (with an attachment of its own).
struct CountingSource : monitor::Source {
    // Both calls are passed on to this source unchanged. The counting itself is done by the
    // factory a test installs, which runs once for each refresh.
    monitor::LiveSource live;
    // Opens a new service attachment with the protocol, server name and login the panel holds at
    // that moment. A refresh through this source therefore does not share the attachment the
    // window's session holds.
    explicit CountingSource(TVigiloFrm& w)
        : live(fb::Service::attach(w.SelectedProtocol(), w.ServerName(), w.ServiceLogin()), w.SelectedProtocol(),
               w.ServerName(), w.ServiceLogin())
    {
    }
    fb::ServerProperties fetchServerProperties() override { return live.fetchServerProperties(); }
    monitor::DatabaseReading readDatabase(const std::string& p) override { return live.readDatabase(p); }
};

// Stands for a server that has gone away: asking for the server properties throws, so a refresh
// gets no list of databases to read.
struct FailingSource : monitor::Source {
    fb::ServerProperties fetchServerProperties() override
    {
        // The text ends in a quote on purpose. One test expects it to be shown without an added
        // full stop.
        throw fb::Error(335544721, "Unable to complete network request to host \"localhost\"");
    }
    monitor::DatabaseReading readDatabase(const std::string&) override { return {}; }
};

} // namespace

// The summary and the database nodes are what the server reports, whatever else is attached.
TEST(MainWindow, AttachedDatabasesShowWhatTheServerReports)
{
    ScratchDatabase db("summary.fdb");
    // Keeps the scratch database open for the whole test. Without an attachment the server would
    // not list it as in use.
    fb::Attachment holder = db.attach();
    const AttachedDatabasesReport before = reportedByFbsvcmgr();
    ASSERT_TRUE(before.paths.contains(QString::fromStdString(db.path())));

    ScriptedDialogs dialogs;
    Window win;
    win.w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    // Other clients may come and go on the server. If its figures moved between the two readings,
    // a comparison with the window would prove nothing, so the test stops here. It also shows that
    // the window leaves no extra database attachments behind after its refresh.
    ASSERT_EQ(reportedByFbsvcmgr().summary, before.summary) << "the server changed meanwhile";
    QStringList shown = childCaptions(win.w.attachedDatabasesNode());
    ASSERT_FALSE(shown.isEmpty());
    // The first child is the summary line. Taking it out leaves only the database paths, which are
    // then sorted because the order the server lists them in does not matter here.
    EXPECT_EQ(shown.takeFirst(), before.summary);
    shown.sort();
    EXPECT_EQ(shown, before.paths);
    EXPECT_TRUE(win.w.attachedDatabasesNode()->isExpanded());
    EXPECT_TRUE(win.w.attachedUsersNode()->isExpanded());
    EXPECT_FALSE(win.w.serverPropertiesNode()->isExpanded());
}

// Watching a database does not write to it: a refresh starts no transaction there.
TEST(MainWindow, RefreshLeavesTheTransactionCountersOfTheDatabasesAsTheyWere)
{
    ScratchDatabase db("refresh_counters.fdb");
    // Serves twice: it keeps the database in the server's list so the window reads it, and it is
    // the attachment through which the counter is read.
    fb::Attachment observer = db.attach();
    ScriptedDialogs dialogs;
    Window win;
    win.w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    QTreeWidgetItem* node = childNamed(win.w.attachedDatabasesNode(), QString::fromStdString(db.path()));
    ASSERT_TRUE(node);
    // A database that was read has two header lines followed by more entries. Without this check
    // an unread database would pass the test, since its counter would not move either.
    ASSERT_GT(node->childCount(), 2) << "the refresh read the database";

    // Taken after Connect, so the comparison covers the two ticks that follow and not the first
    // refresh.
    const int64_t before = nextTransaction(observer);
    // Calling the timer's slot directly runs a whole refresh at once, without waiting for the
    // interval.
    win.w.PoolingTimerTimer();
    win.w.PoolingTimerTimer();
    EXPECT_EQ(nextTransaction(observer), before);
    // The node found earlier must not be used any more, because the ticks replaced the tree's
    // entries.
    node = childNamed(win.w.attachedDatabasesNode(), QString::fromStdString(db.path()));
    ASSERT_TRUE(node);
    EXPECT_GT(node->childCount(), 2) << "the ticks read the database";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    win.w.disconnectBtn()->click();
}

// Takes one window through the full cycle twice, since the state left behind by a disconnect must
// allow the next connect. The first round disconnects from Stopped, the second from Polling.
TEST(MainWindow, ConnectStopResumeDisconnectSwitchEveryControl)
{
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    expectState(w, State::Disconnected);
    // The four roots are there before any connection. Later steps only fill and empty them.
    ASSERT_EQ(childCaptions(w.treeView()->invisibleRootItem()),
              (QStringList{"Server Properties", "Attached Databases", "Attached Users", "Server Users Security"}));

    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    expectState(w, State::Polling);
    // The timer counts milliseconds: 30 seconds in the box make 30000.
    EXPECT_EQ(w.session().pollingTimer().interval(), 30000);
    EXPECT_EQ(childCaptions(w.serverPropertiesNode()), (QStringList{"Version", "Configuration", "View Logfile"}));

    // The up/down buttons stay usable while polling; the new time counts from the next Resume.
    w.poolingTimeUpDown()->downButton()->click();
    EXPECT_EQ(w.poolingTimeEdit()->text(), "29");
    EXPECT_EQ(w.session().pollingTimer().interval(), 30000);

    w.stopBtn()->click();
    expectState(w, State::Stopped);
    EXPECT_EQ(w.serverPropertiesNode()->childCount(), 3) << "Stop keeps the tree";
    // Twenty steps down from 29 would end at 9, so the lower limit has to hold the value on the
    // way.
    for (int i = 0; i < 20; ++i)
        w.poolingTimeUpDown()->downButton()->click();
    EXPECT_EQ(w.poolingTimeEdit()->text(), "15") << "the minimum is 15 seconds";
    // Expanded as a marker. A refresh collapses this root again, so finding it collapsed after
    // Resume proves the tree was rebuilt.
    w.serverPropertiesNode()->setExpanded(true);

    w.resumeBtn()->click();
    expectState(w, State::Polling);
    // Resume reads the box anew: 15 seconds, now 15000 ms. Until then the timer kept the interval
    // it was started with.
    EXPECT_EQ(w.session().pollingTimer().interval(), 15000);
    EXPECT_FALSE(w.serverPropertiesNode()->isExpanded()) << "Resume rebuilt the tree";

    w.stopBtn()->click();
    w.disconnectBtn()->click();
    expectState(w, State::Disconnected);
    // Disconnecting empties the roots but keeps them, so the tree still has its four top-level
    // entries.
    for (QTreeWidgetItem* root : {w.serverPropertiesNode(), w.attachedDatabasesNode(), w.attachedUsersNode(), w.serverUsersNode()})
        EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(w.treeView()->topLevelItemCount(), 4);
    EXPECT_TRUE(dialogs.messages.empty());

    // Connect again with the protocol box left at Local: the server name box is off, and
    // the server is reached over loopback (its attachments are the server's).
    w.protocolCombo()->setCurrentIndex(0);
    expectState(w, State::Disconnected);
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    expectState(w, State::Polling);
    w.disconnectBtn()->click();
    expectState(w, State::Disconnected);
}

TEST(MainWindow, TreeShowsEveryAttachedDatabaseWithItsHeaderCategoriesAndUsers)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase first("tree_first.fdb");
    ScratchDatabase second("tree_second.fdb");
    ScratchDatabase closed("tree_closed.fdb");

    // Two users whose names differ only in letter case.
    std::string lowerPw = randomPassword(), upperPw = randomPassword();
    // Firebird folds an unquoted name to upper case and keeps a quoted one as written, so these
    // are two separate users, treeuser and TREEUSER.
    first.execute("create or alter user \"treeuser\" password '" + lowerPw + "';\n"
                  "create or alter user TREEUSER password '" + upperPw + "';\n");
    DroppedAtTheEnd dropUsers{first, "drop user \"treeuser\";\ndrop user TREEUSER;\n"};

    // The login name carries its own double quotes; without them it would be folded to TREEUSER
    // and meet the wrong password. One user attaches once to the first database, the other twice
    // to the second, so the lists below can show both letter case and duplicates.
    fb::Attachment a1 = fb::Attachment::open(first.connectionString(), loginOf("\"treeuser\"", lowerPw));
    fb::Attachment a2 = fb::Attachment::open(second.connectionString(), loginOf("TREEUSER", upperPw));
    fb::Attachment a3 = fb::Attachment::open(second.connectionString(), loginOf("TREEUSER", upperPw));
    // A database in single-user shutdown whose one attachment is taken: the window's
    // login cannot open it.
    ASSERT_EQ(testsupport::runWithTestLogin("gfix", {"-shut", "single", "-force", "0", closed.connectionString()})
                  .exitCode,
              0);
    // Takes the only attachment that single-user mode allows. The server still lists the database
    // as in use, but refuses everybody else.
    fb::Attachment keeper = closed.attach();
    std::string refusal;   // what the server says to the window's login
    // Provokes the refusal with the same login the window uses, so its exact text can be compared
    // with the tool tip and with vigilo-cli's output. Should the attach succeed, the text stays
    // empty and the assertion below ends the test.
    try {
        closed.attach();
    } catch (const fb::Error& e) {
        refusal = e.what();
    }
    ASSERT_FALSE(refusal.empty()) << "a second attachment is refused";
    // Brings the database back online on every way out of the test from here on, failed assertions
    // included. The keeper is closed first, because gfix needs the single attachment for itself.
    // Being declared after both objects, this one is destroyed while they still exist.
    struct Online {
        ScratchDatabase& db;
        fb::Attachment& keeper;
        ~Online()
        {
            keeper.close();
            testsupport::runWithTestLogin("gfix", {"-online", db.connectionString()});
        }
    } online{closed, keeper};

    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();

    // Server properties: the version line says what Firebird's own service tool reports.
    QString reported = QString::fromStdString(
                           testsupport::runWithTestLogin("fbsvcmgr", {s.host + ":service_mgr", "-info_server_version"}).out)
                           .section(':', 1)
                           .trimmed();
    ASSERT_FALSE(reported.isEmpty());
    QTreeWidgetItem* version = childNamed(w.serverPropertiesNode(), "Version");
    ASSERT_TRUE(version);
    // The text after the first colon of the tool's line must appear unchanged behind "Version = ".
    EXPECT_EQ(version->child(0)->text(0), "Version = " + reported);
    EXPECT_EQ(nodePicture(version->child(0)), monitor::PicPropertyLine);
    EXPECT_EQ(childCaptions(childNamed(w.serverPropertiesNode(), "Configuration")).size(), 4);

    // The summary counts what the server counts, the test's attachments among them.
    const AttachedDatabasesReport attached = reportedByFbsvcmgr();
    QStringList dbs = childCaptions(w.attachedDatabasesNode());
    ASSERT_FALSE(dbs.isEmpty());
    EXPECT_EQ(dbs[0], attached.summary);
    // One entry for each database the server names, plus the summary line in front.
    EXPECT_EQ(dbs.size(), attached.paths.size() + 1) << dbs.join('\n').toStdString();
    QTreeWidgetItem* firstNode = childNamed(w.attachedDatabasesNode(), QString::fromStdString(first.path()));
    QTreeWidgetItem* secondNode = childNamed(w.attachedDatabasesNode(), QString::fromStdString(second.path()));
    QTreeWidgetItem* closedNode = childNamed(w.attachedDatabasesNode(), QString::fromStdString(closed.path()));
    ASSERT_TRUE(firstNode && secondNode && closedNode);
    // A database that cannot be opened is still listed, because the list comes from the server and
    // not from opening the files. It merely has nothing below it.
    EXPECT_EQ(closedNode->childCount(), 0);
    // The database that could not be read says why when the pointer rests on it; the one read
    // says nothing of the kind.
    EXPECT_EQ(closedNode->toolTip(0).toStdString(), "Could not be read: " + refusal);
    // Searched without regard to case, so a message worded with a small letter would be caught as
    // well.
    EXPECT_FALSE(firstNode->toolTip(0).contains(QStringLiteral("could not be read"), Qt::CaseInsensitive))
        << firstNode->toolTip(0).toStdString();
    EXPECT_EQ(nodePicture(firstNode), monitor::PicDatabase);

    // Header lines: the values the database reports about itself.
    {
        // Opened only after the window has read the database, so this extra attachment is not
        // among the users expected below. The block closes it again before vigilo-cli runs and has
        // to match the window's tree.
        fb::Attachment att = first.attach();
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
        // The size is pages times page size in bytes, divided by 1024: 200 pages of 8192 bytes
        // make 1600 KB.
        fb::Statement q(tr, "select mon$ods_major, mon$ods_minor, mon$pages * mon$page_size / 1024, "
                            "mon$page_buffers, mon$sql_dialect, mon$sweep_interval, mon$forced_writes "
                            "from mon$database");
        ASSERT_TRUE(q.fetch());
        // The size is shown with the digit grouping of the user's locale, 1,600 in an English one,
        // so the expected text has to be formatted through the locale too.
        QLocale locale;
        EXPECT_EQ(firstNode->child(0)->text(0), QStringLiteral("ODS Version = %1.%2, Size = %3 KB, Page Buffers = %4")
                                                    .arg(q.integer(0))
                                                    .arg(q.integer(1))
                                                    .arg(locale.toString(static_cast<qlonglong>(q.integer(2))))
                                                    .arg(q.integer(3)));
        EXPECT_EQ(firstNode->child(1)->text(0),
                  QStringLiteral("Database Dialect = %1, Sweep Interval = %2, Forced Writes = %3")
                      .arg(q.integer(4))
                      .arg(q.integer(5))
                      .arg(q.integer(6) ? "Enabled" : "Disabled"));
    }
    const QStringList categories{"Domains", "Tables", "Indexes", "Views", "Stored Procedures", "Trigger",
                                 "Generators", "External Functions", "Exceptions", "Blob Filters", "Roles",
                                 "Foreign Keys", "View all Metadata", "DB Statistik",
                                 QString::fromUtf8("DB Sweep (aufr\xc3\xa4umen)")};
    // Each attachment's user, the program's own connection among them.
    QString me = QString::fromStdString(s.login.user);
    // A database's children come in a fixed order: two header lines, the fifteen categories, then
    // one entry for each attachment. The users therefore start at index 17.
    EXPECT_EQ(childCaptions(firstNode).mid(2, categories.size()), categories);
    QStringList firstUsers = childCaptions(firstNode).mid(2 + categories.size());
    firstUsers.sort();
    // The expected list names the test login first, which fits a sorted list only if that login
    // sorts before TREEUSER, as SYSDBA does. Capitals sort before small letters, so treeuser comes
    // last in either case.
    EXPECT_EQ(firstUsers, (QStringList{me, "treeuser"}));
    QStringList secondUsers = childCaptions(secondNode).mid(2 + categories.size());
    secondUsers.sort();
    // Two attachments by the same user give two entries; under a database nothing is merged.
    EXPECT_EQ(secondUsers, (QStringList{me, "TREEUSER", "TREEUSER"}));

    // All attached users, once each without regard to case, the variant seen first.
    QStringList all = childCaptions(w.attachedUsersNode());
    // The test login and one spelling of the other user. The three entries for treeuser and
    // TREEUSER fall together because case is ignored here.
    ASSERT_EQ(all.size(), 2) << all.join(',').toStdString();
    // The order in which the server lists the databases is not fixed, so the expected spelling
    // follows from it. If the second database stands above the first, TREEUSER was met first and
    // is the one kept.
    int firstRow = w.attachedDatabasesNode()->indexOfChild(firstNode);
    int secondRow = w.attachedDatabasesNode()->indexOfChild(secondNode);
    EXPECT_EQ(all[0], me);
    EXPECT_EQ(all[1], firstRow < secondRow ? QStringLiteral("treeuser") : QStringLiteral("TREEUSER"));

    // vigilo-cli prints the same tree, with the reason on the line of the database it could not read.
    testsupport::ProgramResult cli = testsupport::runWithTestLogin(
        VIGILO_CLI_PATH, {"tree", "--server", s.host, "--protocol", "TCP"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    // The window's tree serves as the expected output; only the line of the unreadable database
    // differs, since the window gives the reason in a tool tip and the command line has none.
    QString expected = treeText(w.treeView());
    const QString closedLine = QStringLiteral("\n  %1\n").arg(QString::fromStdString(closed.path()));
    // The search text includes both line breaks and the two-space indent, so it matches a whole
    // line and not part of a longer path. Exactly one hit makes sure the replacement below changes
    // that line alone.
    ASSERT_EQ(expected.count(closedLine), 1) << expected.toStdString();
    expected.replace(closedLine, QStringLiteral("\n  %1 (could not be read: %2)\n")
                                     .arg(QString::fromStdString(closed.path()), QString::fromStdString(refusal)));
    EXPECT_EQ(QString::fromStdString(cli.out), expected);

    // Nodes added on demand go with the next refresh, and every node is new then.
    auto* extra = new QTreeWidgetItem(w.serverUsersNode(), QStringList{"someone"});
    (void)extra;
    // Both nodes are expanded so that the tick has something to undo. This relies on the View
    // menu's choice to keep the tree's state being off.
    w.serverUsersNode()->setExpanded(true);
    firstNode->setExpanded(true);
    w.PoolingTimerTimer();
    EXPECT_EQ(w.serverUsersNode()->childCount(), 0);
    EXPECT_FALSE(w.serverUsersNode()->isExpanded());
    EXPECT_FALSE(childNamed(w.attachedDatabasesNode(), QString::fromStdString(first.path()))->isExpanded());
    w.disconnectBtn()->click();
}

TEST(MainWindow, WrongPasswordShowsTheServersMessageAndChangesNothing)
{
    ScriptedDialogs dialogs;
    Window win;
    // Lengthens the password already in the panel, so the test needs no second literal and the
    // user name stays valid.
    win.w.passWordEdit()->setText(win.w.passWordEdit()->text() + "x");
    win.w.connectBtn()->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].caption, "Vigilo");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Your user name and password are not defined"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.endsWith('.'));
    expectState(win.w, State::Disconnected);
    EXPECT_EQ(win.w.serverPropertiesNode()->childCount(), 0);
}

TEST(MainWindow, AUserWithALongPasswordLogsInThroughThePanel)
{
    ScratchDatabase db("long_password.fdb");
    const std::string password = randomPassword() + "-long-enough-";   // 20 characters
    // Seven characters from randomPassword and thirteen from the suffix. The check guards the
    // premise of the test should either part change.
    ASSERT_EQ(password.size(), 20u);
    db.execute("create or alter user LONGPW password '" + password + "';\n");
    DroppedAtTheEnd dropUser{db, "drop user LONGPW;\n"};

    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.userNameEdit()->setText("LONGPW");
    w.passWordEdit()->clear();
    // Typed key by key, as a user would enter it. If the box cut the password short, the login
    // below would fail.
    QTest::keyClicks(w.passWordEdit(), QString::fromStdString(password));
    w.connectBtn()->click();
    // The login is taken; the refresh then meets what a user without administrator
    // rights may not read, and polling goes on.
    EXPECT_TRUE(w.session().service().isAttached());
    // Exactly one message, and it comes from the refresh: a refused login would have left the
    // service unattached.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("SYSDBA or the RDB$ADMIN role"))
        << dialogs.messages[0].text.toStdString();
    expectState(w, State::Polling);
    w.disconnectBtn()->click();
}

TEST(MainWindow, ProtocolsThisSystemCannotUseAreNamedWithWhatToChoose)
{
    // Indexes 1 and 2 lie between Local (0) and TCP (3). Each gets a fresh window and a fresh
    // message list, so the count of one holds for each protocol by itself.
    for (int index : {1, 2}) {
        ScriptedDialogs dialogs;
        Window win;
        win.w.protocolCombo()->setCurrentIndex(index);
        const QString protocol = win.w.protocolCombo()->currentText();
        win.w.connectBtn()->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << protocol.toStdString();
        EXPECT_EQ(dialogs.messages[0].text,
                  "The protocol " + protocol
                      + " cannot be used on this system. Choose TCP with the server's name, or Local for the "
                        "server on this machine.");
        expectState(win.w, State::Disconnected);
    }
}

TEST(MainWindow, ASilentServerFailsWithinTheConnectTimeout)
{
    // This socket listens but never accepts. The system completes the TCP handshake out of the
    // backlog, so the client gets its connection and then waits for an answer that does not come.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the initialisation above, which lets the system pick a free one.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(fd, 4);
    socklen_t len = sizeof a;
    // Reads back the port that was picked. It is in network byte order, hence the ntohs where the
    // server name is put together.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);

    ScriptedDialogs dialogs;
    Window win(QStringLiteral("localhost/%1").arg(ntohs(a.sin_port)));
    QElapsedTimer clock;
    clock.start();
    win.w.connectBtn()->click();
    // Twice the timeout leaves room for a slow machine and still tells a bounded wait from an
    // endless one. A timeout of 10 seconds, for instance, would allow 20000 ms.
    EXPECT_LT(clock.elapsed(), 2 * fb::ConnectTimeoutSeconds * 1000) << "bounded by the connect timeout";
    // Closed only after the attempt is over; closing it earlier would end the connection at once
    // and the timeout would not be tested.
    close(fd);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    expectState(win.w, State::Disconnected);
}

TEST(MainWindow, PollingPausesNestAndNeverRestartAStoppedTimer)
{
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.connectBtn()->click();
    ASSERT_TRUE(w.session().pollingTimer().isActive());
    {
        // Two pauses overlap here as they do when one action starts another. The timer may come
        // back only when the outer one ends, whatever the inner one does on its way out.
        PollingPause outer(w.session());
        EXPECT_FALSE(w.session().pollingTimer().isActive());
        {
            PollingPause inner(w.session());
            EXPECT_FALSE(w.session().pollingTimer().isActive());
        }
        EXPECT_FALSE(w.session().pollingTimer().isActive()) << "the outer action still runs";
    }
    EXPECT_TRUE(w.session().pollingTimer().isActive());
    // The pause hands the timer back with the interval it had before.
    EXPECT_EQ(w.session().pollingTimer().interval(), 30000);

    // Stopped stays stopped through a pause, and Stop pressed during a pause wins.
    {
        // Stop is pressed while the timer is already off because of the pause. The end of the
        // pause must respect that and not start it again.
        PollingPause pause(w.session());
        w.stopBtn()->click();
    }
    expectState(w, State::Stopped);
    {
        // A pause that begins with the timer stopped has nothing to restart when it ends.
        PollingPause pause(w.session());
    }
    EXPECT_FALSE(w.session().pollingTimer().isActive());
    w.resumeBtn()->click();
    expectState(w, State::Polling);
    w.disconnectBtn()->click();
}

TEST(MainWindow, TicksSkipWhilePausedAndKeepTheTimerAfterAFailure)
{
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    int refreshes = 0;
    bool fail = false;
    // The window calls this factory once for each refresh, which makes the counter a count of
    // refreshes. The flag is captured by reference, so the test can switch between a working and a
    // failing server without installing a new factory.
    w.setMonitorSource([&]() -> std::unique_ptr<monitor::Source> {
        ++refreshes;
        if (fail)
            return std::make_unique<FailingSource>();
        return std::make_unique<CountingSource>(w);
    });
    w.connectBtn()->click();
    ASSERT_EQ(refreshes, 1);

    {
        PollingPause pause(w.session());   // what a refresh, an action and their waits hold
        w.PoolingTimerTimer();
        // The tick is dropped and not saved up: after the pause one more call brings the count to
        // 2, not 3.
        EXPECT_EQ(refreshes, 1);
    }
    w.PoolingTimerTimer();
    EXPECT_EQ(refreshes, 2);

    // A failing tick: the error is shown, the tree keeps what was built, the timer runs on.
    fail = true;
    // The error must not leave the slot as an exception. It ends up as a message, and the checks
    // below make sure the refresh cleaned up after itself.
    w.PoolingTimerTimer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // A message ending in a quote gets no full stop: '"' sorts before '.'.
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Unable to complete network request to host \"localhost\""));
    EXPECT_TRUE(w.session().pollingTimer().isActive());
    // The busy mark and the wait cursor have to be taken back on the failing path too; otherwise
    // the window would go on looking busy after the error.
    EXPECT_FALSE(w.refreshInProgress());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.attachedDatabasesNode()->isExpanded());
    w.disconnectBtn()->click();

    // A failing first refresh at Connect, and at Resume: the error is shown and polling
    // runs all the same, so the next tick tries again; the ticks do not repeat it.
    w.connectBtn()->click();
    // The messages add up over the whole test: 1 after the failing tick, 2 after this Connect,
    // still 2 after the next tick, 3 after Resume and still 3 once the server answers. Connect and
    // Resume report the error anew even though its text is unchanged.
    EXPECT_EQ(dialogs.messages.size(), 2u);
    expectState(w, State::Polling);
    w.PoolingTimerTimer();
    EXPECT_EQ(dialogs.messages.size(), 2u) << "an error that repeats unchanged is shown once";
    EXPECT_TRUE(w.statusLine()->fullText().contains(QStringLiteral("Unable to complete network request")))
        << "the status line keeps it";
    w.stopBtn()->click();
    w.resumeBtn()->click();
    EXPECT_EQ(dialogs.messages.size(), 3u);
    expectState(w, State::Polling);
    EXPECT_EQ(w.attachedDatabasesNode()->childCount(), 0);
    fail = false;
    w.PoolingTimerTimer();
    EXPECT_GT(w.attachedDatabasesNode()->childCount(), 0) << "the next tick rebuilt the tree";
    EXPECT_EQ(dialogs.messages.size(), 3u);
    w.disconnectBtn()->click();
}

// The window reads the databases of a refresh as vigilo-cli does: fifty side by side, each on
// an attachment of its own, and shows every one of them read.
TEST(MainWindow, ARefreshReadsFiftyDatabasesAtOnce)
{
    // Asks the real server for its properties but replaces the list of databases with fifty copies
    // of one path. The fifty readings are real, while the test needs only one database.
    struct FiftyTimesEmployee : monitor::Source {
        FiftyTimesEmployee(TVigiloFrm& w, std::shared_ptr<testsupport::ConcurrencyGate> gate)
            : live(fb::Service::attach(w.SelectedProtocol(), w.ServerName(), w.ServiceLogin()), w.SelectedProtocol(),
                   w.ServerName(), w.ServiceLogin()),
              gate(std::move(gate))
        {
        }
        fb::ServerProperties fetchServerProperties() override
        {
            fb::ServerProperties p = live.fetchServerProperties();
            p.databasePaths.assign(50, TestServer::get().localPath("employee.fdb"));
            return p;
        }
        monitor::DatabaseReading readDatabase(const std::string& path) override
        {
            // Brackets the reading, so the gate can tell how many are under way at the same
            // moment. It is shared with the test, which asks for the result after the refresh.
            gate->enter();
            monitor::DatabaseReading r = live.readDatabase(path);
            gate->leave();
            return r;
        }
        monitor::LiveSource live;
        std::shared_ptr<testsupport::ConcurrencyGate> gate;
    };
    // Keeps the database open from before the first reading to the end of the test.
    fb::Attachment held = fb::Attachment::open(TestServer::get().tcpPath("employee.fdb"), TestServer::get().login);
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    auto gate = std::make_shared<testsupport::ConcurrencyGate>(50);
    w.setMonitorSource([&w, gate] { return std::make_unique<FiftyTimesEmployee>(w, gate); });
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(gate->filled()) << "only " << gate->mostAtOnce() << " databases were read at once";
    // Fifty databases and the summary line. Equal paths are not merged.
    ASSERT_EQ(w.attachedDatabasesNode()->childCount(), 51);
    // Starts at 1 because child 0 is the summary.
    for (int i = 1; i <= 50; ++i) {
        QTreeWidgetItem* db = w.attachedDatabasesNode()->child(i);
        EXPECT_EQ(db->text(0).toStdString(), TestServer::get().localPath("employee.fdb"));
        // More than the two header lines and the categories means that at least one user is
        // listed, so the reading went through to its last part.
        EXPECT_GT(db->childCount(), 2 + static_cast<int>(monitor::categories().size())) << i;
        EXPECT_TRUE(db->toolTip(0).startsWith(QStringLiteral("OIT = "))) << db->toolTip(0).toStdString();
    }
    w.disconnectBtn()->click();
}

// A login that may not list the attachments sees what it may read, and hears why once.
TEST(MainWindow, ALoginWithoutAdministratorRightsSeesTheVersionAndIsToldWhatIsNeeded)
{
    ScratchDatabase db("plain_login.fdb");
    const std::string password = randomPassword();
    db.execute("create or alter user PLAINLOGIN password '" + password + "'");
    DroppedAtTheEnd dropUser{db, "drop user PLAINLOGIN"};

    ScriptedDialogs dialogs;
    TVigiloFrm w;
    // Fills the panel by hand, because the Window helper would enter the test server's own login.
    testsupport::fillConnectionPanel(w, TestServer::get().host, loginOf("PLAINLOGIN", password));
    w.connectBtn()->click();
    expectState(w, State::Polling);
    // With an administrator's login this root also holds Configuration and View Logfile; here they
    // are left out and not shown empty.
    EXPECT_EQ(childCaptions(w.serverPropertiesNode()), QStringList{"Version"});
    ASSERT_EQ(w.serverPropertiesNode()->child(0)->childCount(), 3);
    EXPECT_TRUE(w.serverPropertiesNode()->child(0)->child(0)->text(0).startsWith(QStringLiteral("Version = ")));
    EXPECT_EQ(w.attachedDatabasesNode()->childCount(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("SYSDBA or the RDB$ADMIN role")))
        << dialogs.messages[0].text.toStdString();
    // Both ticks meet the same refusal. As the text has not changed, no further message appears
    // and only the status line goes on showing it.
    w.PoolingTimerTimer();
    w.PoolingTimerTimer();
    EXPECT_EQ(dialogs.messages.size(), 1u) << "said once";
    EXPECT_TRUE(w.statusLine()->fullText().contains(QStringLiteral("RDB$ADMIN"))) << "the status line keeps it";
    EXPECT_EQ(childCaptions(w.serverPropertiesNode()), QStringList{"Version"}) << "polling goes on with what it can show";
    w.disconnectBtn()->click();
}

// With the View menu's check item, a refresh brings back what was expanded and selected;
// without it, the tree collapses as always. The choice is kept.
TEST(MainWindow, ARefreshKeepsExpandedEntriesAndTheSelectionWhenAsked)
{
    ScratchDatabase db("keep_state.fdb");
    fb::Attachment holder = db.attach();
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.connectBtn()->click();
    const QString path = QString::fromStdString(db.path());
    // Leaves three traces for the refresh to keep or lose: an expanded database, an expanded root
    // and a selected entry. It looks the node up each time, because the previous round's refresh
    // replaced it.
    auto expandAndSelect = [&] {
        QTreeWidgetItem* node = childNamed(w.attachedDatabasesNode(), path);
        EXPECT_TRUE(node);
        if (!node)
            return;
        node->setExpanded(true);
        w.serverPropertiesNode()->setExpanded(true);
        w.treeView()->setCurrentItem(childNamed(node, QStringLiteral("Domains")));
    };
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        // Triggering toggles the item, so it is done only if the current choice differs. The loop
        // then works whatever choice was stored before the test.
        if (w.keepTreeStateItem()->isChecked() != keep)
            w.keepTreeStateItem()->trigger();
        expandAndSelect();
        w.PoolingTimerTimer();
        QTreeWidgetItem* node = childNamed(w.attachedDatabasesNode(), path);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->isExpanded(), keep);
        EXPECT_EQ(w.serverPropertiesNode()->isExpanded(), keep);
        QTreeWidgetItem* current = w.treeView()->currentItem();
        // The whole condition is compared with the flag. When the state is kept, the selection
        // must be the Domains entry below the new node of this database; the same caption under
        // another database would not count.
        EXPECT_EQ(current && current->text(0) == QStringLiteral("Domains") && current->parent() == node, keep);
        // This root is expanded by every refresh, so it is open in both rounds.
        EXPECT_TRUE(w.attachedDatabasesNode()->isExpanded());
    }
    // A window created now has seen none of the clicks above, so it can know the choice only from
    // where it was stored.
    TVigiloFrm second;
    EXPECT_TRUE(second.keepTreeStateItem()->isChecked()) << "the choice is kept in the key store";
    // Switches the choice off again. The third window proves that this is stored as well, and the
    // test ends with the setting off.
    w.keepTreeStateItem()->trigger();
    TVigiloFrm third;
    EXPECT_FALSE(third.keepTreeStateItem()->isChecked());
    w.disconnectBtn()->click();
}

namespace {

// A server that does not answer until the test lets it: the refresh waits.
struct HeldSource : monitor::Source {
    // Shared, because the waiting thread may outlive the refresh that started it. The test puts
    // its own flag here, through which it can release the wait later.
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    fb::ServerProperties fetchServerProperties() override
    {
        // Looks at the flag every 5 ms and has no time limit, so it ends only when the test sets
        // the flag. A cancelled refresh has to leave this call behind rather than wait for it.
        while (!*released)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {};
    }
    monitor::DatabaseReading readDatabase(const std::string&) override { return {}; }
};

} // namespace

// Closing the window while it waits for the server cancels the wait and then closes: the
// close is never lost, and the tree stays as it was.
TEST(MainWindow, ClosingTheWindowDuringARefreshCancelsItAndCloses)
{
    ScriptedDialogs dialogs;
    Window win;
    TVigiloFrm& w = win.w;
    w.show();
    w.connectBtn()->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    // Taken after a real refresh, so there is a filled tree that the cancelled one could damage.
    const QString before = treeText(w.treeView());
    auto held = std::make_shared<std::atomic<bool>>(false);
    w.setMonitorSource([held] {
        auto source = std::make_unique<HeldSource>();
        source->released = held;
        return source;
    });
    bool refreshingShown = false;
    // The tick below does not return while the server is silent, so the test acts from inside it:
    // this callback runs as soon as the waiting window handles events. It notes the status text
    // first and then closes the window.
    QTimer::singleShot(0, [&] {
        refreshingShown = w.statusLine()->fullText().contains(QStringLiteral("refreshing"));
        w.close();
    });
    // Returns only because the close cancels the wait; the held source is still not released at
    // this point.
    w.PoolingTimerTimer();
    EXPECT_TRUE(refreshingShown) << "the status line says what the window waits for";
    EXPECT_TRUE(dialogs.messages.empty()) << "a cancel shows no error";
    EXPECT_EQ(treeText(w.treeView()), before) << "a cancelled refresh leaves the tree as it was";
    EXPECT_TRUE(w.isVisible()) << "the close comes once the wait is over";
    // The close was put off until the tick had returned. Going through the event loop here gives
    // it the chance to run.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible()) << "and then it is carried out";
    *held = true;
    // Has to come after the flag is set: until then the abandoned call is still in its loop and
    // could not finish.
    platform::finishAbandonedWork();
}

TEST(MainWindow, ConnectionPanelInputRules)
{
    // This test never connects, so it needs neither the server nor a list of messages.
    TVigiloFrm w;
    // Local disables the server name box, any other protocol enables it at once.
    EXPECT_EQ(w.protocolCombo()->currentText(), "Local");
    EXPECT_FALSE(w.serverNameEdit()->isEnabled());
    w.protocolCombo()->setCurrentIndex(1);
    EXPECT_TRUE(w.serverNameEdit()->isEnabled());
    EXPECT_FALSE(showsButtonFace(w.serverNameEdit()));
    w.protocolCombo()->setCurrentIndex(0);
    EXPECT_FALSE(w.serverNameEdit()->isEnabled());
    EXPECT_TRUE(showsButtonFace(w.serverNameEdit()));

    // Passwords as long as Firebird 3 takes them can be typed.
    w.passWordEdit()->clear();
    QTest::keyClicks(w.passWordEdit(), QString(64, 'p'));
    EXPECT_EQ(w.passWordEdit()->text(), QString(64, 'p'));
    w.userNameEdit()->clear();
    QTest::keyClicks(w.userNameEdit(), QString(40, 'u'));
    // Forty characters are typed and 31 are kept: the box cuts the user name where it takes the
    // password in full.
    EXPECT_EQ(w.userNameEdit()->text().size(), 31);

    // The poll time goes up to 32767 and never below 15.
    w.poolingTimeUpDown()->setPosition(32766);
    // The first click goes from 32766 to 32767, the second has to stay there.
    w.poolingTimeUpDown()->upButton()->click();
    w.poolingTimeUpDown()->upButton()->click();
    EXPECT_EQ(w.poolingTimeEdit()->text(), "32767");
    EXPECT_TRUE(w.poolingTimeEdit()->isReadOnly());

    // The Up and Down keys step the poll time while the box or the buttons have the focus,
    // the mouse wheel over either; a fine-grained wheel steps once per notch's worth.
    w.poolingTimeUpDown()->setPosition(30);
    QTest::keyClick(w.poolingTimeEdit(), Qt::Key_Down);
    QTest::keyClick(w.poolingTimeEdit(), Qt::Key_Down);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "28");
    QTest::keyClick(w.poolingTimeUpDown(), Qt::Key_Up);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "29");
    // Sends the event straight to the widget, so no real pointer is needed. Qt counts 120 units of
    // angle for one notch of an ordinary wheel.
    auto wheel = [](QWidget* target, int delta) {
        QWheelEvent e(QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    // Two notches in one event make two steps, from 29 to 31.
    wheel(w.poolingTimeEdit(), 2 * 120);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "31");
    wheel(w.poolingTimeUpDown()->downButton(), -120);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "30");
    // Half a notch changes nothing yet. It is remembered, so the second half below completes the
    // step from 30 to 31.
    wheel(w.poolingTimeUpDown()->upButton(), 60);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "30");
    wheel(w.poolingTimeUpDown()->upButton(), 60);
    EXPECT_EQ(w.poolingTimeEdit()->text(), "31");

    // Connection strings of the panel's protocol and server name, the name untrimmed.
    w.protocolCombo()->setCurrentIndex(3);
    // The blanks are kept on purpose: the name goes into the connection string exactly as typed,
    // followed by a colon and the path.
    w.serverNameEdit()->setEditText(" dbhost ");
    EXPECT_EQ(w.DatabaseConnectionString("/data/x.fdb"), " dbhost :/data/x.fdb");
    EXPECT_EQ(w.SelectedProtocol(), fb::TProtocol::TCP);
    w.protocolCombo()->setCurrentIndex(0);
    // With Local the path stands alone, although the server name box still holds text.
    EXPECT_EQ(w.DatabaseConnectionString("/data/x.fdb"), "/data/x.fdb");

    // Menu bar: Exit, View (keeping the tree's state), Tools (with Konfigurieren), About.
    QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->text(), "&Exit");
    EXPECT_EQ(bar[1]->text(), "View");
    EXPECT_EQ(bar[2]->text(), "Tools");
    EXPECT_EQ(bar[3]->text(), "&About");
    EXPECT_TRUE(w.keepTreeStateItem()->isCheckable());
    // Konfigurieren is the one fixed entry and comes first in the menu.
    EXPECT_EQ(w.fixedToolsItemCount(), 1);
    EXPECT_EQ(w.toolsMenu()->actions().at(0)->text(), "Konfigurieren");
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);

    // At its narrowest the window is at least 570 pixels wide and still holds every box
    // inside its panel, whatever the platform's fonts need.
    EXPECT_GE(w.minimumWidth(), 570);
    // The window starts maximised, so that state is cleared before it is given a size of its own.
    w.setWindowState(Qt::WindowNoState);
    w.show();
    w.resize(w.minimumWidth(), w.height());
    QApplication::processEvents();
    // A box's geometry is measured from its parent's corner, so the parent's own rectangle is the
    // right frame for it. A box reaching even one pixel outside fails.
    for (QWidget* box : {static_cast<QWidget*>(w.serverNameEdit()), static_cast<QWidget*>(w.protocolCombo()),
                         static_cast<QWidget*>(w.poolingTimeUpDown()), static_cast<QWidget*>(w.userNameEdit()),
                         static_cast<QWidget*>(w.passWordEdit())})
        EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry())) << box->objectName().toStdString();
}

TEST(AboutBox, TheSplashClosesItselfAfterOneSecond)
{
    TVigiloAboutFrm splash;
    splash.IsSplash = true;
    EXPECT_EQ(splash.TimerAbout->interval(), 1000);
    EXPECT_TRUE(splash.TimerAbout->isSingleShot());
    QSignalSpy ticks(splash.TimerAbout, &QTimer::timeout);
    // Ends the dialog as rejected, so a splash that never closes fails the check below and does
    // not hang the run. The splash is the context object, so the callback cannot run once it is
    // gone.
    QTimer::singleShot(60000, &splash, &QDialog::reject);   // a safety net should the timer never fire
    // Accepted can only come from the splash's own ending, as the safety net above rejects.
    EXPECT_EQ(splash.exec(), QDialog::Accepted);
    EXPECT_EQ(ticks.count(), 1) << "the splash ends when its timer fires, not before";
    EXPECT_FALSE(splash.CloseBtn->isVisibleTo(&splash));

    // Without IsSplash the same form is an ordinary dialog: it has its Close button, its timer
    // stays off, and the Return key closes it.
    TVigiloAboutFrm about;
    about.show();
    EXPECT_TRUE(about.CloseBtn->isVisible());
    EXPECT_FALSE(about.TimerAbout->isActive());
    EXPECT_EQ(about.windowTitle(), "About Vigilo Version 1.2");
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

VIGILO_QT_TEST_MAIN()
