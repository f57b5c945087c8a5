// The server log, the statistics dialog and the sweep against the real test server, with
// real windows: the lines they stream, the boxes they show, and the busy pointer and the
// polling pause they hold and give back.
#include "actions/ActionContext.h"
#include "actions/DBStatistikFrm.h"
#include "actions/ServiceStream.h"
#include "actions/StatisticsOptions.h"
#include "actions/SweepDatabase.h"
#include "actions/ViewServerLog.h"
#include "app/VigiloForm.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "platform/ErrorDisplay.h"
#include "platform/Wait.h"
#include "platform/Work.h"
#include "support/ConnectionPanel.h"
#include "support/ActionTests.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/StatsDatabase.h"
#include "support/TestServer.h"
#include "textview/IBVerboseFrm.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTreeWidget>
#include <QTimer>

using testsupport::busyPointerShown;
using testsupport::linesOf;
using testsupport::Probe;
using testsupport::ScratchDatabase;
using testsupport::ScriptedDialogs;
using testsupport::TestServer;
using testsupport::waitForStreams;

namespace {

// An action's surroundings: its owner window, the polling it pauses and the dialogs it shows.
struct Surroundings {
    // Members are destroyed in reverse order, so the owner and the windows under it go last, after
    // the polling counter. A test must therefore let its streams end before this struct leaves
    // scope.
    QWidget owner;
    testsupport::CountingPolling polling;
    ScriptedDialogs dialogs;
    // The default password is the valid one; a test that wants a refused login passes its own. The
    // context points at this object's owner and polling, so it must not outlive the struct.
    actions::ActionContext context(const std::string& password = TestServer::get().login.password)
    {
        return actions::ActionContext{&owner, &polling, fb::TProtocol::TCP, TestServer::get().host,
                                      fb::Login{TestServer::get().login.user, password}};
    }
    void expectRestored() const { testsupport::expectPointerAndPollingBack(polling); }
    // The search goes through all levels below the owner, and an empty list means that the action
    // opened no window.
    QList<TfrmVerbose*> windows() { return owner.findChildren<TfrmVerbose*>(); }
};

// The log file as the window shows it: every line without leading and trailing blanks.
QStringList logFileLines()
{
    // The path comes from the environment. If the variable is unset the name is empty, the open
    // fails, and the exception below ends the test.
    QFile f(QString::fromLocal8Bit(qgetenv("VIGILO_TEST_LOG")));
    // Throwing matters here: an empty list would let every count come out as 0, and a check such
    // as "no sweep" would then pass without having read anything.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test server's log cannot be read: " + f.fileName().toStdString());
    QStringList lines;
    // The lines go through the same function as the window's lines, so the two can be compared
    // directly. It also takes off a carriage return before the line break.
    for (const QByteArray& l : f.readAll().split('\n'))
        lines << actions::windowLine(l.toStdString());
    // The text "a\nb\n" splits into "a", "b" and an empty piece, and only that last piece goes. An
    // empty line that the log really holds before it stays.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();   // after the last line break
    return lines;
}

// Counts the entries of the server's log about a database that begin with `what`
// ("Sweep is started by", "Sweep is finished").
int logEntries(const std::string& databasePath, const QString& what = QStringLiteral("Sweep is started by"))
{
    const QStringList lines = logFileLines();
    int entries = 0;
    // An entry is recognised by two neighbouring lines: the one that begins with `what`, and
    // directly below it the one naming the database. The loop starts at 1 because it looks back
    // one line, so a log of no lines or one line gives 0.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines[i] == QStringLiteral("Database \"%1\"").arg(QString::fromStdString(databasePath))
            && lines[i - 1].startsWith(what))
            ++entries;
    return entries;
}

// Checks the frame around a service's output: title, start line and a single blank in front, an
// empty line and the end line behind. It suits only a run that was read to its end; a run cut
// short has no empty line there.
void expectHeadingAndEnd(const QStringList& lines, const QString& title)
{
    // Three lines in front and two behind make 5 even without output, and the indexes below rely
    // on that. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], title);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Service started at - "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral(" "));
    EXPECT_EQ(lines[lines.size() - 2], QString()) << "the output ends with the empty end-of-output line";
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Service ended at - "))) << lines.last().toStdString();
}

} // namespace

TEST(ServerLog, StreamsTheLogIntoAModelessWindowOfTheOwner)
{
    {   // Something of this run in the log: a sweep.
        // Without this sweep a fresh log might hold no "Sweep is started by" line, which the last
        // check of this test looks for.
        ScratchDatabase db("log_sweep.fdb");
        fb::Service s = fb::Service::attach(TestServer::get().host + ":service_mgr", TestServer::get().login);
        fb::startSweep(s, db.path());
        // Reading up to the end of the output waits for the sweep, so that the service is done
        // with the database before the scratch database goes at the end of the block.
        while (!s.readOutput().endOfOutput) {
        }
    }
    Surroundings at;
    bool busyWhileStarting = false;
    {
        // The probe has to look while the action runs, because the busy pointer is already gone
        // when the call returns. The flag is only ever set, so a later look without the pointer
        // does not clear it.
        Probe probe([&] { busyWhileStarting = busyWhileStarting || busyPointerShown(); });
        actions::ViewServerLog(at.context());
    }
    EXPECT_TRUE(busyWhileStarting);
    // The action has returned with its window open; polling stays paused while the log streams.
    EXPECT_EQ(at.polling.depth, 1);
    EXPECT_FALSE(QGuiApplication::overrideCursor()) << "the window is usable while the log streams";
    // The lines may be read only after this wait; before it the window can hold part of the log
    // and has no end line yet.
    waitForStreams(at.owner);
    at.expectRestored();
    EXPECT_TRUE(at.dialogs.messages.empty()) << at.dialogs.texts().join(QLatin1Char('|')).toStdString();

    ASSERT_EQ(at.windows().size(), 1);
    TfrmVerbose* w = at.windows().first();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_FALSE(w->ClosedByUser());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZE/DI Vovadu - %1: Server log").arg(QString::fromStdString(TestServer::get().host)));
    EXPECT_EQ(w->SynEdit->Highlighter(), nullptr) << "the log is no SQL";
    const QStringList lines = linesOf(w);
    expectHeadingAndEnd(lines, QStringLiteral("Server - View Logfile ") + QString::fromStdString(TestServer::get().host));
    // The output is the log as the server had it: what it holds now begins with it.
    const QStringList output = lines.mid(3, lines.size() - 5);
    // The output is what remains without the three lines in front and the two behind: of 12 lines,
    // those with index 3 to 9. The file is read after the stream has ended and may have grown
    // since, so only its beginning is compared, and it may be longer.
    const QStringList file = logFileLines();
    ASSERT_FALSE(output.isEmpty());
    ASSERT_LE(output.size(), file.size());
    EXPECT_EQ(output, file.mid(0, output.size()));
    EXPECT_TRUE(output.contains(QStringLiteral("Sweep is started by %1").arg(QString::fromStdString(TestServer::get().login.user))));
}

TEST(ServerLog, WrongPasswordShowsOnlyTheServiceErrorBox)
{
    Surroundings at;
    actions::ViewServerLog(at.context(TestServer::get().login.password + "x"));
    // There is nothing to wait for here: the login is refused before a stream exists, so pointer
    // and pause must be back as soon as the call returns.
    at.expectRestored();
    EXPECT_TRUE(at.windows().isEmpty()) << "no window for a run that never started";
    ASSERT_EQ(at.dialogs.messages.size(), 1u);
    const ScriptedDialogs::Shown& box = at.dialogs.messages[0];
    EXPECT_EQ(box.kind, platform::MsgKind::Error);
    EXPECT_EQ(box.caption, QStringLiteral("Fehler"));
    EXPECT_EQ(box.buttons, platform::Ok);
    // The box gives the error code on a line of its own, then the server's message. The number is
    // isc_login, the same one the sweep expects for a wrong password further down.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Errorcode :335544472\r\n"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("user name and password are not defined"))) << box.text.toStdString();
}

TEST(ServerLog, AWindowClosedBeforeTheOutputGetsNoOutputButTheEndLine)
{
    fb::Service service = fb::Service::attach(TestServer::get().host + ":service_mgr", TestServer::get().login);
    fb::startServerLog(service);
    // The stream is built by hand on a window that is already closed. Going through the action,
    // the close could come only after the start, and the result would depend on which was faster.
    TfrmVerbose window;
    window.show();
    window.close();
    auto* stream = new actions::ServiceStream(std::move(service), &window, QStringLiteral("title"), nullptr, {});
    // The stream has its result as soon as it is constructed; no event loop runs in between.
    ASSERT_EQ(stream->end(), actions::StreamEnd::ClosedByUser);
    const QStringList lines = linesOf(&window);
    // The four lines are title, start line, blank and end line. The empty end-of-output line is
    // missing because the output was never read to its end, so expectHeadingAndEnd would not fit
    // here.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("title"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Service ended at - ")));
}

TEST(ServerLog, ClosingTheWindowWhileItStreamsStopsTheReadingAndGivesPollingBack)
{
    Surroundings at;
    actions::ViewServerLog(at.context());
    ASSERT_EQ(at.windows().size(), 1);
    TfrmVerbose* w = at.windows().first();
    // The stream is fetched before the close and asked for its result after it has ended, so it
    // has to live on until then. The same goes for the window: closing hides it but must not
    // delete it, as its lines are read below.
    auto* stream = w->findChild<actions::ServiceStream*>();
    ASSERT_TRUE(stream);
    w->close();
    waitForStreams(at.owner);
    // Either the whole log came first (a short one), or the close stopped it: both end
    // with the end line and no pause left.
    EXPECT_TRUE(stream->end() == actions::StreamEnd::ClosedByUser || stream->end() == actions::StreamEnd::OutputEnded);
    EXPECT_TRUE(linesOf(w).last().startsWith(QStringLiteral("Service ended at - ")));
    at.expectRestored();
}

TEST(ServiceLines, LooseTheirBlanksAndControlCharactersInTheWindow)
{
    // Blanks and control characters go only at the ends. In the fourth case \x7f is not among the
    // characters cut, so trimming stops at it and the blank before it stays. The last case shows
    // that the bytes are read as UTF-8.
    const struct {
        std::string line;
        QString shown;
    } cases[] = {
        {"", QString()},
        {"   ", QString()},
        {"\t\tRoot page: 185, depth: 1 \r", QStringLiteral("Root page: 185, depth: 1")},
        {"\x01\x1f x \x7f", QStringLiteral("x \x7f")},
        {" Grüße ", QStringLiteral("Grüße")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(actions::windowLine(c.line), c.shown);
}

TEST(Sweep, AskedFirstAndNoMeansNothingHappens)
{
    ScratchDatabase db("sweep_no.fdb");
    // The log may already hold entries for this path from earlier runs, so the sweep tests compare
    // counts before and after instead of expecting a fixed number.
    const int sweepsBefore = logEntries(db.path());
    Surroundings at;
    // The answer must be queued before the call, because the question is asked and answered inside
    // it.
    at.dialogs.answers.push_back(platform::No);
    actions::SweepDatabase(at.context(), QString::fromStdString(db.path()));
    at.expectRestored();
    ASSERT_EQ(at.dialogs.messages.size(), 1u);
    const ScriptedDialogs::Shown& box = at.dialogs.messages[0];
    EXPECT_EQ(box.kind, platform::MsgKind::Confirmation);
    EXPECT_EQ(box.caption, QStringLiteral("Bestätigen"));
    EXPECT_EQ(box.buttons, platform::Yes | platform::No);
    EXPECT_EQ(box.text, QStringLiteral("Sweeping a large database may take a while and can impact server performance "
                                       "during that time. Do you wish to perform a sweep?"));
    EXPECT_EQ(logEntries(db.path()), sweepsBefore) << "no sweep";
}

TEST(Sweep, YesSweepsOnceAndReportsTheCompletion)
{
    ScratchDatabase db("sweep_yes.fdb");
    const int sweepsBefore = logEntries(db.path());
    Surroundings at;
    at.dialogs.answers.push_back(platform::Yes);
    actions::SweepDatabase(at.context(), QString::fromStdString(db.path()));
    at.expectRestored();
    // The number of pauses is counted as well, since the depth is back at its old value by now and
    // would look the same if the action had never paused polling.
    EXPECT_GE(at.polling.pauses, 1);
    // Message 0 is the question and message 1 the completion.
    ASSERT_EQ(at.dialogs.messages.size(), 2u) << at.dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(at.dialogs.messages[1].kind, platform::MsgKind::Information);
    EXPECT_EQ(at.dialogs.messages[1].caption, QStringLiteral("Informationen"));
    EXPECT_EQ(at.dialogs.messages[1].text, QStringLiteral("Database sweep completed."));
    EXPECT_EQ(logEntries(db.path()), sweepsBefore + 1) << "exactly one sweep of the database";
}

TEST(Sweep, FailuresShowTheServiceErrorBoxAndNoCompletion)
{
    // Both cases name a database that does not exist. That the second still yields the login error
    // shows that the password is refused before the database is looked for.
    const struct {
        const char* what;
        std::string database;
        std::string password;
        long code;
    } cases[] = {
        {"a database the server does not find", TestServer::get().localPath("no_such_database.fdb"),
         TestServer::get().login.password, 335544344L},   // isc_io_error
        {"a wrong password", TestServer::get().localPath("no_such_database.fdb"), TestServer::get().login.password + "x",
         335544472L},   // isc_login
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh surroundings for each case: the message list starts empty, and an answer left over
        // from one case cannot serve the next.
        Surroundings at;
        // The question is answered with Yes so that the action gets as far as the server; the
        // error box is then the second message.
        at.dialogs.answers.push_back(platform::Yes);
        actions::SweepDatabase(at.context(c.password), QString::fromStdString(c.database));
        at.expectRestored();
        ASSERT_EQ(at.dialogs.messages.size(), 2u) << at.dialogs.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(at.dialogs.messages[1].kind, platform::MsgKind::Error);
        EXPECT_TRUE(at.dialogs.messages[1].text.startsWith(QStringLiteral("Errorcode :%1\r\n").arg(c.code)))
            << at.dialogs.messages[1].text.toStdString();
    }
}

TEST(Sweep, EndingTheProgramMeanwhileStopsWaitingQuietly)
{
    // Enough garbage for a sweep that outlasts the first wait.
    ScratchDatabase db("sweep_ending.fdb");
    {
        // The attachment lives only in this block, so it is closed before the sweep starts.
        fb::Attachment att = db.attach();
        testsupport::leaveGarbage(att);
    }
    // Started and finished entries are counted apart: the first tells when to ask for the end, the
    // second whether the server completed the sweep without the program.
    const int finishedBefore = logEntries(db.path(), QStringLiteral("Sweep is finished"));
    const int sweepsBefore = logEntries(db.path());
    Surroundings at;
    at.dialogs.answers.push_back(platform::Yes);
    // The program is asked to end once the sweep has begun on the server.
    int pauseWhileWaiting = 0;
    // quit() only has an effect on a running event loop. The action is therefore started from a
    // timer that fires once exec() below is running, and the references it captures stay valid
    // until exec() has returned.
    QTimer::singleShot(0, [&] {
        bool asked = false;
        Probe probe([&] {
            // One more start entry than before means that the server has begun. `asked` makes sure
            // that quit() is called, and the pause depth read, a single time however often the
            // probe looks.
            if (asked || logEntries(db.path()) == sweepsBefore)
                return;
            asked = true;
            pauseWhileWaiting = at.polling.depth;
            QCoreApplication::quit();
        });
        platform::guarded([&] { actions::SweepDatabase(at.context(), QString::fromStdString(db.path())); });
    });
    QCoreApplication::exec();
    // The value starts at 0, so this also fails if the probe never saw the sweep begin.
    EXPECT_GE(pauseWhileWaiting, 1);
    at.expectRestored();
    // The one message is the question; neither a completion nor an error may follow when the wait
    // is broken off.
    ASSERT_EQ(at.dialogs.messages.size(), 1u) << "no completion that did not happen: "
                                              << at.dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(at.dialogs.messages[0].kind, platform::MsgKind::Confirmation);
    // The server finishes the sweep on its own.
    for (int i = 0; i < 1200 && logEntries(db.path(), QStringLiteral("Sweep is finished")) == finishedBefore; ++i)
        QThread::msleep(50);
    // The loop above looks up to 1200 times with 50 ms between, about a minute in all. If the
    // entry has not come by then, this check fails instead of the test hanging.
    EXPECT_EQ(logEntries(db.path(), QStringLiteral("Sweep is finished")), finishedBefore + 1);
    // The thread that waited for the sweep's answer ends with it.
    platform::finishAbandonedWork();
    // No waiting thread may be left to run on into the tests that follow.
    EXPECT_EQ(platform::abandonedWorkCount(), 0);
}

TEST(Statistics, DialogControlsAndTheOptionsOfEachChoice)
{
    TFrmDBStatistik dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DB Statistik"));
    EXPECT_EQ(dialog.size(), QSize(362, 209));
    EXPECT_TRUE(dialog.edtStatistics->isReadOnly());
    EXPECT_EQ(dialog.pnlStats->text(), QStringLiteral("Show data for:"));
    EXPECT_EQ(dialog.Label6->text(), QStringLiteral("O&ption:"));
    EXPECT_EQ(dialog.Label6->buddy(), dialog.cbStats);
    EXPECT_TRUE(dialog.cbStats->isEditable());
    EXPECT_EQ(dialog.BitBtnStartStatistik->text(), QStringLiteral("Statistik"));
    const struct {
        QString text;
        // The options are bits; "All Options" is 0, with no bit set.
        fb::StatOptions options;
    } choices[] = {
        {QStringLiteral("All Options"), 0},
        {QStringLiteral("Data Pages"), fb::DataPages},
        {QStringLiteral("Database Log"), fb::DbLog},
        {QStringLiteral("Header Page"), fb::HeaderPages},
        {QStringLiteral("Index Pages"), fb::IndexPages},
        {QStringLiteral("System Relations"), fb::SystemRelations},
    };
    // An ASSERT, because the loop below indexes both the combo box and the table up to 5.
    ASSERT_EQ(dialog.cbStats->count(), 6);
    EXPECT_EQ(dialog.cbStats->currentIndex(), 0);
    EXPECT_EQ(dialog.selectedOptions(), 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dialog.cbStats->itemText(i), choices[i].text);
        dialog.cbStats->setCurrentIndex(i);
        EXPECT_EQ(dialog.selectedOptions(), choices[i].options) << choices[i].text.toStdString();
    }
    for (const char* typed : {"Header", "header page", "anything"}) {
        // Choosing "Header Page" first leaves the index at 3 while the typed text differs, so the
        // 0 shows that the text decides and not the index. "header page" differs only in case and
        // still does not match. No match means the same value as "All Options".
        dialog.cbStats->setCurrentIndex(3);
        dialog.cbStats->setEditText(QString::fromUtf8(typed));
        EXPECT_EQ(dialog.selectedOptions(), 0u) << typed << " is none of the choices";
    }
}

class StatisticsRuns : public ::testing::Test {
protected:
    // Declared before the dialog and so destroyed after it: the scripted dialogs are still in
    // place while the dialog and its windows go.
    Surroundings at;
    // Held by pointer so that a test can release the dialog itself and look at what becomes of its
    // windows.
    std::unique_ptr<TFrmDBStatistik> dialog = std::make_unique<TFrmDBStatistik>();

    void SetUp() override
    {
        dialog->srvStats = actions::StatisticsService{TestServer::get().host, fb::TProtocol::TCP, TestServer::get().login};
        dialog->edtStatistics->setText(QString::fromLocal8Bit(qgetenv("VIGILO_TEST_EMPLOYEE")));
        dialog->show();
    }
    // Presses "Statistik" with a choice; returns the window it opened (or null).
    TfrmVerbose* press(int choice)
    {
        dialog->cbStats->setCurrentIndex(choice);
        // A refused run may leave the list as it was, so the count before the click decides
        // whether there is a new window. Returning the last one without that comparison would hand
        // back the window of an earlier press.
        const qsizetype before = dialog->statisticsWindows().size();
        dialog->BitBtnStartStatistik->click();
        // The reports stream into windows below the dialog, so the dialog is the place to wait at;
        // afterwards the caller can read the complete text.
        waitForStreams(*dialog);
        const QList<TfrmVerbose*> now = dialog->statisticsWindows();
        return now.size() > before ? now.last() : nullptr;
    }
};

TEST_F(StatisticsRuns, EachPressStreamsOneReportIntoANewWindowThatGoesWithTheDialog)
{
    const QString title = QStringLiteral("Database Stats - Server ") + QString::fromStdString(TestServer::get().host);
    // Which report each choice gives, seen by lines only it has.
    const struct {
        int choice;
        bool pages;
        bool systemTables;
    } runs[] = {{0, true, false}, {3, false, false}, {5, true, true}};
    // QPointer turns null when its window is deleted. This lets the end of the test tell a window
    // that is closed but still there from one that is released.
    QList<QPointer<TfrmVerbose>> windows;
    for (const auto& run : runs) {
        TfrmVerbose* w = press(run.choice);
        ASSERT_TRUE(w) << "choice " << run.choice;
        windows << w;
        EXPECT_TRUE(w->isVisible());
        // Several reports open at once are told apart by their captions.
        EXPECT_EQ(w->windowTitle(), QStringLiteral("ZE/DI Vovadu - employee.fdb: Statistics (%1)")
                                        .arg(QString::fromUtf8(actions::StatisticsChoices[run.choice].text)));
        EXPECT_EQ(w->SynEdit->Highlighter(), nullptr) << "the report is no SQL";
        const QStringList lines = linesOf(w);
        expectHeadingAndEnd(lines, title);
        EXPECT_TRUE(lines.contains(QStringLiteral("Database header page information:")));
        EXPECT_EQ(lines.contains(QStringLiteral("Analyzing database pages ...")), run.pages) << run.choice;
        // The anchored pattern accepts only the heading line of that table, its name followed by a
        // number in parentheses, as in "RDB$PAGES (0)". Other lines that mention the name do not
        // count, and the heading may appear only once.
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^RDB\\$PAGES \\(\\d+\\)$"))).size(), run.systemTables ? 1 : 0)
            << run.choice;
    }
    EXPECT_TRUE(at.dialogs.messages.empty()) << at.dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    dialog->BitBtn2->click();   // closes the dialog, and its windows with it
    EXPECT_FALSE(dialog->isVisible());
    for (const QPointer<TfrmVerbose>& w : windows) {
        // After the close the windows still exist, hidden and marked as closed; they are deleted
        // only with the dialog in the next step.
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(w->ClosedByUser());
    }
    dialog.reset();
    for (const QPointer<TfrmVerbose>& w : windows)
        EXPECT_FALSE(w) << "released with the dialog";
}

TEST_F(StatisticsRuns, TheRefusedDatabaseLogShowsTheServersMessageAndBreaksNothing)
{
    // Choice 2 is "Database Log". The return value is left unused: this test checks the message
    // and that the dialog goes on working.
    press(2);
    ASSERT_EQ(at.dialogs.messages.size(), 1u);
    EXPECT_EQ(at.dialogs.messages[0].kind, platform::MsgKind::AppError);
    // (A closing parenthesis sorts before ".": the error display adds no full stop.)
    EXPECT_EQ(at.dialogs.messages[0].text,
              QStringLiteral("This server does not offer the database log in its statistics (Firebird 3 and later)"));
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    TfrmVerbose* next = press(3);
    ASSERT_TRUE(next) << "the dialog runs the next report";
    expectHeadingAndEnd(linesOf(next), QStringLiteral("Database Stats - Server ") + QString::fromStdString(TestServer::get().host));
    // Still the one message of the refused run, so the second report ended without a box.
    EXPECT_EQ(at.dialogs.messages.size(), 1u);
}

TEST_F(StatisticsRuns, AWrongPasswordShowsTheServersMessageAndOpensNoWindow)
{
    // SetUp has already given the dialog the valid login, so only its own copy in `srvStats` is
    // changed, before the first press.
    dialog->srvStats.Params.password += "x";
    EXPECT_FALSE(press(0));
    ASSERT_EQ(at.dialogs.messages.size(), 1u);
    // The statistics dialog reports a refused login in an AppError box, while the log and the
    // sweep show an Error box that begins with the code.
    EXPECT_EQ(at.dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_TRUE(at.dialogs.messages[0].text.contains(QStringLiteral("user name and password are not defined")));
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(Statistics, TheDialogIsModalWithinAPollingPauseAndReleasedAfterwards)
{
    Surroundings at;
    QPointer<TFrmDBStatistik> seen;
    QString database;
    int depth = 0;
    // ShowDBStatistik returns only when the modal dialog closes. The timer is set beforehand and
    // fires inside the dialog's event loop, where it looks at the dialog and then closes it;
    // without that click the call would not come back.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TFrmDBStatistik*>(w)) {
                seen = d;
                // Text and depth are copied out here because the dialog no longer exists when they
                // are compared.
                database = d->edtStatistics->text();
                depth = at.polling.depth;
                EXPECT_TRUE(d->isModal());
                EXPECT_EQ(d->srvStats.ServerName, TestServer::get().host);
                d->BitBtn2->click();
            }
    });
    // The path needs no real database: it is only shown, and no report is started.
    actions::ShowDBStatistik(at.context(), QStringLiteral("/data/some.fdb"));
    EXPECT_EQ(database, QStringLiteral("/data/some.fdb"));
    EXPECT_EQ(depth, 1);
    EXPECT_FALSE(seen) << "released when it closed";
    at.expectRestored();
}

// The main window starts the three from its tree, with its own login, owner and polling.
TEST(MainWindow, LogStatisticsAndSweepRunFromTheTree)
{
    ScratchDatabase db("window_services.fdb");
    fb::Attachment keep = db.attach();   // so that the server lists it
    // Declared before the main window, so the scripted dialogs are still there while the window is
    // destroyed.
    ScriptedDialogs dialogs;
    TVigiloFrm w;
    testsupport::fillConnectionPanel(w);
    w.connectBtn()->click();
    // Polling must be running to begin with, or the later check that it stood still during the
    // actions would prove nothing.
    ASSERT_TRUE(w.session().pollingTimer().isActive());
    const QString path = QString::fromStdString(db.path());
    QTreeWidgetItem* dbNode = nullptr;
    for (int i = 0; i < w.attachedDatabasesNode()->childCount(); ++i)
        if (w.attachedDatabasesNode()->child(i)->text(0) == path)
            dbNode = w.attachedDatabasesNode()->child(i);
    ASSERT_TRUE(dbNode);
    // Starts the first child of a node with this caption and returns when the double click has
    // been handled; for a modal action that is after its dialog has closed. A missing entry is
    // reported as a failure, but the test goes on.
    auto run = [&](QTreeWidgetItem* parent, const QString& caption) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == caption) {
                // The handler takes no argument, so the entry has to be made the current one
                // first.
                w.treeView()->setCurrentItem(parent->child(i));
                w.TreeViewDblClick();
                return;
            }
        ADD_FAILURE() << "no entry " << caption.toStdString();
    };

    bool pollingWhileRunning = false;
    // An action counts as running in three ways: a blocking wait, a stream that has not ended, or
    // an open modal dialog. The modeless log window is covered only by the second. One sight of
    // the active timer in such a moment is kept until the check at the end.
    Probe probe([&] {
        const QList<actions::ServiceStream*> streams = w.findChildren<actions::ServiceStream*>();
        const bool streaming = std::any_of(streams.cbegin(), streams.cend(),
                                           [](const actions::ServiceStream* s) { return !s->hasEnded(); });
        if (platform::waiting() || streaming || QApplication::activeModalWidget())
            pollingWhileRunning = pollingWhileRunning || w.session().pollingTimer().isActive();
    });

    run(w.serverPropertiesNode(), QStringLiteral("View Logfile"));
    waitForStreams(w);
    // Only direct children of the main window count, which leaves out output windows that belong
    // to a dialog.
    const QList<TfrmVerbose*> logWindows = w.findChildren<TfrmVerbose*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(logWindows.size(), 1);
    expectHeadingAndEnd(linesOf(logWindows[0]), QStringLiteral("Server - View Logfile ") + w.serverNameEdit()->currentText());

    int reports = 0;
    QString shownDatabase;
    // Set before the entry is run, since the modal dialog holds up the test from then on and this
    // function has to operate and close it.
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TFrmDBStatistik*>(top)) {
                shownDatabase = dialog->edtStatistics->text();
                dialog->cbStats->setCurrentIndex(3);
                dialog->BitBtnStartStatistik->click();
                // The second press does not wait for the first report, so each press must open its
                // own window even while another may still be streaming.
                dialog->BitBtnStartStatistik->click();
                // Counted before the close, because the windows go with the dialog.
                reports = static_cast<int>(dialog->statisticsWindows().size());
                dialog->BitBtn2->click();
            }
    });
    run(dbNode, QStringLiteral("DB Statistik"));
    EXPECT_EQ(shownDatabase, path);
    EXPECT_EQ(reports, 2);

    dialogs.answers.push_back(platform::Yes);
    run(dbNode, QStringLiteral("DB Sweep (aufr\u00e4umen)"));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Database sweep completed."))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // The list covers the whole test: the sweep's question and its completion make 2, so the log
    // and the statistics showed no box at all.
    EXPECT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join(QLatin1Char('|')).toStdString();

    EXPECT_FALSE(pollingWhileRunning) << "no refresh while an action runs";
    EXPECT_TRUE(w.session().pollingTimer().isActive()) << "polling is back";
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    w.disconnectBtn()->click();
}

VIGILO_QT_TEST_MAIN()
