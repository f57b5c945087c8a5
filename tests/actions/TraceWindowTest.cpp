// "Trace slow statements…" from the context menu of a database in the main window's tree,
// against the real test server: the statements an isql session runs in the newest-first list
// and counted by statement, the table sorted by each of its columns, a group's text and plan in
// the text window, a list scrolled down staying on its rows, Stop and Start again, a session
// someone else stopped told in the window, and no trace session of ours left on the server when
// the window or the main window is closed while it traces (the server's list, read also with
// fbtracemgr). A login that is no administrator is told it sees only its own statements; a
// start the server refuses goes to the error display; the threshold takes whole numbers only.
#include "actions/TraceModels.h"
#include "actions/TraceRun.h"
#include "actions/TraceWindow.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/ActionTests.h"
#include "support/ConnectionPanel.h"
#include "support/IsqlSession.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"
#include "textview/IBVerboseFrm.h"
#include "trace/Aggregate.h"
#include "trace/TraceRun.h"
#include "trace/TraceSession.h"
#include "trace/TraceTexts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <random>

using actions::TraceGroupsModel;
using actions::TraceWindow;
using testsupport::IsqlSession;
using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;

namespace {

const QString SessionsEntry = QStringLiteral("Sessions\u2026");
const QString TraceEntry = QStringLiteral("Trace slow statements\u2026");

// Two statements a client runs, each under a text of its own (the aggregate keeps literals).
const std::string Five = "select count(*) from rdb$relations where rdb$relation_id >= 0";
const std::string Three = "select rdb$relation_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE'";

// Polls until `done` holds, letting the event loop run, for at most 30 s.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 300; ++i) {
        if (done())
            return true;
        QTest::qWait(100);
    }
    return done();
}

maintenance::Server testServer()
{
    return {fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
}

// Whether the server still lists a trace session: in its list as this program reads it, and in
// fbtracemgr's, so that the program's own reading is not the only witness.
bool listedOnServer(int64_t id) { return tracetest::listed(id); }

// Runs statements as an isql session does, each `times` times, and waits for isql to end.
void runInIsql(const ScratchDatabase& db, const std::vector<std::pair<std::string, int>>& statements)
{
    IsqlSession isql(db.connectionString());
    for (const auto& [sql, times] : statements)
        for (int i = 0; i < times; ++i)
            isql.send(sql + ";");
    const std::string output = isql.finish();
    EXPECT_EQ(output.find("Statement failed"), std::string::npos) << output;
}

// The count of a statement's group in the window, 0 when it has none.
uint64_t countOf(TraceWindow* w, const std::string& sql)
{
    const int row = w->groups().rowOf(trace::normalisedStatement(sql));
    return row < 0 ? 0 : w->groups().groupAt(row).count;
}

// The row of a statement's group in the sorted table, -1 when it has none.
int sortedRowOf(TraceWindow* w, const std::string& sql)
{
    const int row = w->groups().rowOf(trace::normalisedStatement(sql));
    return row < 0 ? -1 : w->sortedGroups().mapFromSource(w->groups().index(row, 0)).row();
}

void clickAction(TraceWindow* w, QAction* action)
{
    QWidget* button = w->tools->widgetForAction(action);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Starts the trace with Start and waits until its session runs; returns the session's id.
int64_t startTrace(TraceWindow* w)
{
    QSignalSpy started(w, &TraceWindow::started);
    clickAction(w, w->StartCmd);
    EXPECT_TRUE(started.wait(30'000)) << w->lblStatus->text().toStdString();
    EXPECT_TRUE(w->run() && w->run()->isStarted());
    return w->run() ? w->run()->sessionId() : 0;
}

void setThreshold(TraceWindow* w, const QString& typed)
{
    w->spnThreshold->selectAll();
    QTest::keyClicks(w->spnThreshold, typed);
}

class TraceFromTheTree : public ::testing::Test {
protected:
    // The database stays attached, so that the server lists it and the tree shows it. The
    // tree polls on (every 30 s): the trace must leave it to do so.
    void open(const std::string& fileName)
    {
        db = std::make_unique<ScratchDatabase>(fileName);
        keep = db->attach();
        testsupport::fillConnectionPanel(window);
        window.connectBtn()->click();
        for (int i = 0; i < window.attachedDatabasesNode()->childCount(); ++i)
            if (window.attachedDatabasesNode()->child(i)->text(0) == QString::fromStdString(db->path()))
                databaseNode = window.attachedDatabasesNode()->child(i);
        ASSERT_TRUE(databaseNode) << "the database is attached and shows in the tree";
    }

    // Opens the database's context menu by the mouse and chooses `entry`; returns what the
    // menu offered, separators as empty texts.
    QStringList choose(const QString& entry)
    {
        QStringList offered;
        QTimer::singleShot(0, [&offered, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu) << "a menu opened";
            for (QAction* action : menu->actions()) {
                offered << action->text();
                if (action->text() == entry)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        window.treeView()->setCurrentItem(window.attachedDatabasesNode());
        const QPoint at = window.treeView()->visualItemRect(databaseNode).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, window.treeView()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(window.treeView()->viewport(), &click);
        return offered;
    }

    TraceWindow* traceWindow()
    {
        const QList<TraceWindow*> all = window.findChildren<TraceWindow*>();
        return all.size() == 1 ? all.first() : nullptr;
    }
    void goneAfterClose()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(traceWindow()) << "the window goes when closed";
    }

    ScriptedDialogs dialogs;
    TVigiloFrm window;
    std::unique_ptr<ScratchDatabase> db;
    fb::Attachment keep;
    QTreeWidgetItem* databaseNode = nullptr;
};

} // namespace

TEST_F(TraceFromTheTree, TheStatementsOfAClientShowNewestFirstAndCountedByStatement)
{
    open("trace_window.fdb");
    const QStringList offered = choose(TraceEntry);
    const qsizetype sessions = offered.indexOf(SessionsEntry);
    ASSERT_GE(sessions, 0) << offered.join('|').toStdString();
    EXPECT_EQ(offered.value(sessions + 1), TraceEntry) << "right after Sessions, in its group: " << offered.join('|').toStdString();
    TraceWindow* w = traceWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowTitle().endsWith("trace_window.fdb")) << w->windowTitle().toStdString();
    EXPECT_EQ(w->spnThreshold->value(), 1000);
    EXPECT_FALSE(w->chkParameters->isChecked()) << "parameters may hold personal data";
    EXPECT_TRUE(w->chkParameters->toolTip().contains("personal data")) << w->chkParameters->toolTip().toStdString();
    EXPECT_TRUE(w->StartCmd->isEnabled());
    EXPECT_FALSE(w->StopCmd->isEnabled());
    ASSERT_TRUE(w->chkPlans->isChecked());

    setThreshold(w, "0");
    ASSERT_EQ(w->spnThreshold->value(), 0);
    QSignalSpy started(w, &TraceWindow::started);
    clickAction(w, w->StartCmd);
    EXPECT_FALSE(window.session().pollingTimer().isActive()) << "the start waits within a polling pause";
    EXPECT_FALSE(w->StartCmd->isEnabled());
    EXPECT_FALSE(w->spnThreshold->isEnabled()) << "the session's choices are fixed while it runs";
    ASSERT_TRUE(started.wait(30'000)) << w->lblStatus->text().toStdString();
    EXPECT_TRUE(window.session().pollingTimer().isActive()) << "the tree goes on refreshing while the trace runs";
    EXPECT_TRUE(w->StopCmd->isEnabled());
    EXPECT_TRUE(w->lblNotice->isHidden()) << "SYSDBA sees every attachment's statements";
    const int64_t id = w->run()->sessionId();
    EXPECT_TRUE(listedOnServer(id));
    EXPECT_TRUE(w->lblStatus->text().contains("trace session " + QString::number(id))) << w->lblStatus->text().toStdString();

    runInIsql(*db, {{Five, 5}, {Three, 3}});
    ASSERT_TRUE(eventually([&] { return countOf(w, Five) == 5 && countOf(w, Three) == 3; }))
        << countOf(w, Five) << " and " << countOf(w, Three);

    // The list: each run once, the last ones the client ran at the top.
    int fiveRows = 0, threeRows = 0, firstFive = -1, lastThree = -1;
    for (int r = 0; r < w->events().rowCount(); ++r) {
        const std::string text = trace::normalisedStatement(w->events().eventAt(r).sql);
        if (text == Five) {
            ++fiveRows;
            firstFive = firstFive < 0 ? r : firstFive;
        } else if (text == Three) {
            ++threeRows;
            lastThree = r;
        }
    }
    EXPECT_EQ(fiveRows, 5);
    EXPECT_EQ(threeRows, 3);
    EXPECT_LT(lastThree, firstFive) << "newest first: the three ran after the five";
    EXPECT_EQ(w->events().index(lastThree, actions::TraceEventsModel::ColStatement).data().toString().toStdString(), Three);
    EXPECT_EQ(w->events().dropped(), 0u);
    EXPECT_TRUE(w->lblEvents->text().contains(QLocale().toString(w->events().total()) + " statements"))
        << w->lblEvents->text().toStdString();
    const trace::StatementGroup& five = w->groups().groupAt(w->groups().rowOf(Five));
    EXPECT_EQ(five.maxMs >= five.p95Ms && five.totalMs >= five.maxMs, true);
    EXPECT_GT(five.totalFetches, 0);

    // Every column sorts by its values: a first click on a figure the largest first, on the
    // statement from A; a second click the other way round.
    QHeaderView* header = w->tblGroups->horizontalHeader();
    for (int column = 0; column < TraceGroupsModel::ColumnCount; ++column) {
        SCOPED_TRACE(w->groups().headerData(column, Qt::Horizontal).toString().toStdString());
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        for (const bool first : {true, false}) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            const Qt::SortOrder expected = (column == TraceGroupsModel::ColStatement) == first ? Qt::AscendingOrder
                                                                                                 : Qt::DescendingOrder;
            EXPECT_EQ(header->sortIndicatorSection(), column);
            EXPECT_EQ(header->sortIndicatorOrder(), expected);
            QSortFilterProxyModel& sorted = w->sortedGroups();
            for (int r = 1; r < sorted.rowCount(); ++r) {
                const QVariant before = sorted.index(r - 1, column).data(TraceGroupsModel::SortRole);
                const QVariant after = sorted.index(r, column).data(TraceGroupsModel::SortRole);
                const auto order = QVariant::compare(before, after);
                if (column == TraceGroupsModel::ColStatement) {
                    const int byText = before.toString().compare(after.toString(), Qt::CaseInsensitive);
                    EXPECT_TRUE(expected == Qt::AscendingOrder ? byText <= 0 : byText >= 0) << r;
                } else {
                    EXPECT_TRUE(expected == Qt::AscendingOrder ? order != QPartialOrdering::Greater
                                                               : order != QPartialOrdering::Less)
                        << r << ": " << before.toString().toStdString() << " then " << after.toString().toStdString();
                }
            }
        }
    }
    // By count, the largest first: the five before the three.
    const int countColumn = TraceGroupsModel::ColCount;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(countColumn) + 5, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_LT(sortedRowOf(w, Five), sortedRowOf(w, Three));
    EXPECT_EQ(w->sortedGroups().index(sortedRowOf(w, Five), countColumn).data().toString(), "5");

    // A double-click on the group: its text, its plan and its slowest run in the text window.
    const int row = sortedRowOf(w, Five);
    w->tblGroups->scrollTo(w->sortedGroups().index(row, 0));
    const QPoint cell = w->tblGroups->visualRect(w->sortedGroups().index(row, TraceGroupsModel::ColStatement)).center();
    QTest::mouseClick(w->tblGroups->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(w->tblGroups->viewport(), Qt::LeftButton, {}, cell);
    const QList<TfrmVerbose*> texts = w->findChildren<TfrmVerbose*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0]->isVisible());
    // Named by the database and the statement's beginning; a report, not SQL colours.
    EXPECT_TRUE(texts[0]->windowTitle().startsWith("ZE/DI Vovadu - trace_window.fdb: Traced statement "))
        << texts[0]->windowTitle().toStdString();
    EXPECT_EQ(texts[0]->SynEdit->Highlighter(), nullptr);
    const QStringList lines = testsupport::linesOf(texts[0]);
    EXPECT_EQ(lines.value(0), "Runs: 5") << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("  " + QString::fromStdString(Five))) << lines.join('\n').toStdString();
    const qsizetype plan = lines.indexOf("Plan of the slowest run:");
    ASSERT_GE(plan, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.value(plan + 1).contains("PLAN") && lines.value(plan + 1).contains("RDB$RELATIONS"))
        << lines.join('\n').toStdString();
    EXPECT_GE(lines.indexOf(QRegularExpression("^Slowest run: .* ms")), 0) << lines.join('\n').toStdString();
    texts[0]->close();

    // A list scrolled down stays on the rows it shows while newer ones come in above.
    const std::string filler = "select 1 from rdb$database";
    runInIsql(*db, {{filler, 40}});
    ASSERT_TRUE(eventually([&] { return countOf(w, filler) >= 40; }));
    QScrollBar* scroll = w->tblEvents->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 10) << "rows enough to scroll";
    scroll->setValue(5);
    const int topRow = w->tblEvents->rowAt(0);
    ASSERT_GE(topRow, 5);
    auto identity = [w](int r) {
        const trace::TraceEvent& e = w->events().eventAt(r);
        return e.time + "|" + std::to_string(e.attachment.id) + "|" + std::to_string(e.statementId);
    };
    const std::string shown = identity(topRow);
    const uint64_t before = w->events().total();
    runInIsql(*db, {{filler, 10}});
    ASSERT_TRUE(eventually([&] { return w->events().total() >= before + 10; }));
    EXPECT_EQ(identity(w->tblEvents->rowAt(0)), shown) << "the same event at the top of the view";
    EXPECT_GE(w->tblEvents->rowAt(0), topRow + 10);

    // Closed while it traces: the session is stopped before the window goes.
    w->close();
    goneAfterClose();
    EXPECT_FALSE(listedOnServer(id)) << "no trace session of ours is left";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(window.session().pollingTimer().isActive());
}

TEST_F(TraceFromTheTree, StopKeepsWhatWasTracedStartTracesAgainAndAStopElsewhereIsTold)
{
    open("trace_again.fdb");
    choose(TraceEntry);
    TraceWindow* w = traceWindow();
    ASSERT_TRUE(w);
    setThreshold(w, "0");
    const int64_t first = startTrace(w);
    runInIsql(*db, {{Five, 2}});
    ASSERT_TRUE(eventually([&] { return countOf(w, Five) == 2; })) << countOf(w, Five);

    QSignalSpy ended(w, &TraceWindow::ended);
    clickAction(w, w->StopCmd);
    EXPECT_FALSE(w->StopCmd->isEnabled()) << "asked once";
    ASSERT_TRUE(ended.wait(30'000));
    EXPECT_TRUE(w->lblStatus->text().startsWith("Stopped at ")) << w->lblStatus->text().toStdString();
    EXPECT_TRUE(w->run()->outcome().end.stopped);
    EXPECT_FALSE(listedOnServer(first));
    EXPECT_EQ(countOf(w, Five), 2u) << "what was traced stays";
    EXPECT_GE(w->events().rowCount(), 2);
    EXPECT_TRUE(w->StartCmd->isEnabled());
    EXPECT_TRUE(w->spnThreshold->isEnabled());
    EXPECT_TRUE(w->lblProblem->isHidden()) << w->lblProblem->text().toStdString();

    const int64_t second = startTrace(w);
    EXPECT_NE(second, first);
    EXPECT_TRUE(listedOnServer(second));
    runInIsql(*db, {{Three, 3}});
    ASSERT_TRUE(eventually([&] { return countOf(w, Three) == 3; })) << countOf(w, Three);
    EXPECT_EQ(countOf(w, Five), 0u) << "a new session starts from nothing";
    for (int r = 0; r < w->events().rowCount(); ++r)
        EXPECT_NE(trace::normalisedStatement(w->events().eventAt(r).sql), Five) << r;

    // Stopped by someone else: the window tells so and keeps what was traced.
    QSignalSpy endedElsewhere(w, &TraceWindow::ended);
    ASSERT_TRUE(trace::stopSession(testServer(), second));
    ASSERT_TRUE(endedElsewhere.wait(30'000));
    EXPECT_TRUE(w->run()->outcome().end.ended);
    EXPECT_TRUE(w->lblProblem->isVisible());
    EXPECT_TRUE(w->lblProblem->text().startsWith("The server ended trace session " + QString::number(second) + " at "))
        << w->lblProblem->text().toStdString();
    EXPECT_TRUE(w->lblStatus->text().startsWith("Ended at ")) << w->lblStatus->text().toStdString();
    EXPECT_EQ(countOf(w, Three), 3u);
    EXPECT_TRUE(w->StartCmd->isEnabled());

    w->close();
    goneAfterClose();
    EXPECT_FALSE(listedOnServer(second));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(TraceFromTheTree, ClosingTheMainWindowStopsTheSessionFirst)
{
    open("trace_main_close.fdb");
    choose(TraceEntry);
    TraceWindow* w = traceWindow();
    ASSERT_TRUE(w);
    const int64_t id = startTrace(w);
    ASSERT_TRUE(listedOnServer(id));
    QSignalSpy destroyed(w, &QObject::destroyed);
    window.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.size(), 1) << "the trace window closed with the main window";
    EXPECT_FALSE(listedOnServer(id)) << "no trace session of ours is left";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

// A login other than SYSDBA gets the statements of its own attachments only, as the server
// decides; the window says so where it cannot be missed.
TEST(TraceOfAnOrdinaryLogin, TheWindowSaysItSeesOnlyItsOwnStatements)
{
    ScratchDatabase db("trace_user.fdb");
    const testsupport::OrdinaryUser watcher(db.connectionString(), "TRACE_WATCHER");
    const std::string& user = watcher.login().user;

    testsupport::CountingPolling polling;
    QWidget owner;
    actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, TestServer::get().host, watcher.login()};
    ScriptedDialogs dialogs;
    TraceWindow* w = actions::ShowTrace(context, QString::fromStdString(db.path()));
    ASSERT_TRUE(w);
    EXPECT_EQ(polling.pauses, 0) << "opening the window asks the server nothing";
    setThreshold(w, "0");
    startTrace(w);
    EXPECT_EQ(polling.pauses, 1);
    EXPECT_EQ(polling.depth, 0) << "the pause ended with the start";
    EXPECT_TRUE(w->lblNotice->isVisible());
    QString notice = QString::fromUtf8(trace::OwnStatementsOnly);
    notice[0] = notice[0].toUpper();
    EXPECT_EQ(w->lblNotice->text(), notice + ".");

    // SYSDBA's statement first, then the login's own: once its own came, SYSDBA's would have.
    const std::string adminsOwn = "select 'of SYSDBA' from rdb$database";
    const std::string usersOwn = "select 'of the watcher' from rdb$database";
    runInIsql(db, {{adminsOwn, 1}});
    {
        fb::Attachment mine = fb::Attachment::open(db.connectionString(), watcher.login());
        for (int i = 0; i < 2; ++i) {
            fb::Transaction tr(mine, fb::Transaction::Mode::ReadOnlyCommitted);
            fb::Statement q(tr, usersOwn);
            EXPECT_TRUE(q.fetch());
            q.closeCursor();
            tr.commit();
        }
        mine.close();
    }
    ASSERT_TRUE(eventually([&] { return countOf(w, usersOwn) == 2; })) << countOf(w, usersOwn);
    EXPECT_EQ(countOf(w, adminsOwn), 0u);
    for (int r = 0; r < w->events().rowCount(); ++r)
        EXPECT_EQ(w->events().eventAt(r).attachment.user, user) << r;

    QSignalSpy destroyed(w, &QObject::destroyed);
    const int64_t id = w->run()->sessionId();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.size(), 1);
    EXPECT_FALSE(listedOnServer(id));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
    testsupport::expectPointerAndPollingBack(polling);
}

// What the server refuses at the start goes to the error display once; the window stays
// usable and the polling pause ends.
TEST(TraceStart, ARefusedStartGoesToTheErrorDisplayAndTheWindowStaysUsable)
{
    ScratchDatabase db("trace_refused.fdb");
    struct Case {
        const char* what;
        std::string database;
        fb::Login login;
        const char* said;   // part of the server's words
    };
    const fb::Login& login = TestServer::get().login;
    const Case cases[] = {
        {"a database the server does not know", TestServer::get().dataDir + "/no_such_trace.fdb", login,
         "no_such_trace.fdb"},
        {"a login the server refuses", db.path(), {login.user, login.password + "x"}, "password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CountingPolling polling;
        QWidget owner;
        actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, TestServer::get().host, c.login};
        ScriptedDialogs dialogs;
        std::unique_ptr<TraceWindow> w(actions::ShowTrace(context, QString::fromStdString(c.database)));
        QSignalSpy ended(w.get(), &TraceWindow::ended);
        QSignalSpy started(w.get(), &TraceWindow::started);
        clickAction(w.get(), w->StartCmd);
        ASSERT_TRUE(ended.wait(30'000));
        EXPECT_EQ(started.size(), 0);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError) << "the error display";
        const QString text = dialogs.messages[0].text;
        EXPECT_TRUE(text.startsWith("The trace of " + QString::fromStdString(c.database) + " did not start: "))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(w->lblStatus->text(), "The trace session did not start.");
        EXPECT_TRUE(w->StartCmd->isEnabled()) << "the window stays usable";
        EXPECT_FALSE(w->StopCmd->isEnabled());
        EXPECT_TRUE(w->spnThreshold->isEnabled());
        EXPECT_EQ(polling.pauses, 1) << "the start waited within a polling pause";
        testsupport::expectPointerAndPollingBack(polling);
    }
}

// The threshold takes whole numbers from 0 to 2147483647 as typed; nothing else gets in.
TEST(TraceThreshold, OnlyWholeNumbersInRangeCanBeEntered)
{
    QWidget owner;
    testsupport::CountingPolling polling;
    actions::ActionContext context;
    context.owner = &owner;
    context.polling = &polling;
    std::unique_ptr<TraceWindow> w(new TraceWindow(context, "/db/x.fdb"));
    struct Case {
        const char* typed;
        int value;
    };
    const Case cases[] = {
        {"0", 0},
        {"250", 250},
        {"2147483647", 2147483647},
        {"2147483648", 214748364},   // the last digit would pass the largest: not taken
        {"-5", 5},                   // no sign
        {"12.5", 125},               // no fraction
        {"1e3", 13},                 // no exponent
        {"abc", 1000},               // nothing typed got in: the value stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w->spnThreshold->setValue(1000);
        setThreshold(w.get(), QString::fromLatin1(c.typed));
        w->spnThreshold->interpretText();
        EXPECT_EQ(w->spnThreshold->value(), c.value);
        EXPECT_EQ(w->spnThreshold->text(), QString::number(c.value) + " ms");
    }
    EXPECT_EQ(polling.pauses, 0);
}

VIGILO_QT_TEST_MAIN()
