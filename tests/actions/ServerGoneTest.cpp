// Long runs against a server instance of these tests' own: a window closed, destroyed or
// joined by a second run while the log streams, the server killed for real in the middle of
// a log, a statistics report, a sweep and a trace, and stopped in the middle of a backup. The
// shared test server is not touched.
#include "actions/ActionContext.h"
#include "actions/BackupDialog.h"
#include "actions/DBStatistikFrm.h"
#include "actions/MaintenanceRun.h"
#include "actions/SweepDatabase.h"
#include "actions/TraceModels.h"
#include "actions/TraceWindow.h"
#include "actions/ViewServerLog.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/ActionTests.h"
#include "support/PrivateServer.h"
#include "support/QtTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/StatsDatabase.h"
#include "textview/IBVerboseFrm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

using testsupport::linesOf;
using testsupport::PrivateServer;
using testsupport::Probe;
using testsupport::ScriptedDialogs;
using testsupport::waitForStreams;

namespace {

using Clock = std::chrono::steady_clock;

// Each filler entry is three lines long (an empty one, a heading and a text), so the filler alone
// gives 120000 lines. The tests compare with twice this constant, 80000: a log read to its end
// lies above it, and one stopped soon after its first hundred lines lies below.
constexpr int LogFillerLines = 40000;

// Looks at the last line only. Output that arrived after the end line would therefore make this
// false as well.
bool hasEndLine(const QStringList& lines)
{
    return !lines.isEmpty() && lines.last().startsWith(QStringLiteral("Service ended at - "));
}

// The instance, its long log and its databases, made once for all tests here.
class ServerGone : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new PrivateServer("gone-" + std::to_string(::getpid()));
        appendToLog(s_server->logFile);
        testsupport::createStatisticsDatabase(s_server->host, statsDatabase(), s_server->login, 150, 10);
        fb::Attachment garbage = fb::Attachment::create(s_server->host + ":" + garbageTemplate(), s_server->login);
        testsupport::leaveGarbage(garbage);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (s_down) {
            s_server->start();
            s_down = false;
        }
    }

    // A function and not a constant, because the folder is known only once the instance has been
    // made.
    static std::string statsDatabase() { return s_server->dataDir + "/gone_stats.fdb"; }
    static std::string garbageTemplate() { return s_server->dataDir + "/gone_garbage.fdb"; }

    // A copy of the database with many deleted records, for one sweep.
    static std::string garbageCopy(const std::string& name)
    {
        // A sweep removes the garbage it finds, so a copy serves for one sweep and the template
        // stays as it was. A copy left under the same name is overwritten.
        const std::string path = s_server->dataDir + "/" + name;
        std::filesystem::copy_file(garbageTemplate(), path, std::filesystem::copy_options::overwrite_existing);
        // The copy belongs to the user running the tests, whereas the template was created by the
        // server. Handing over the template's owner and group lets the server open the copy for
        // writing. A failure throws here, so that it does not surface later as a sweep error.
        struct stat original{};
        if (::stat(garbageTemplate().c_str(), &original) != 0 || ::chown(path.c_str(), original.st_uid, original.st_gid) != 0)
            throw std::runtime_error("the copy of the garbage database cannot be given to the server: " + path);
        return path;
    }

    // Whether the end of the instance's log holds an entry about a database.
    static bool logTailTells(const std::string& what, const std::string& databasePath)
    {
        // Opened anew on each call, so it sees what the server has appended since the last one.
        std::ifstream log(s_server->logFile);
        // Reading only the last 2000 bytes keeps this cheap enough to be called over and over. The
        // log must be longer than that, or the seek fails and nothing is read; the filler entries
        // make sure of it.
        log.seekg(-2000, std::ios::end);
        const std::string tail((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        // Takes the last entry with this text and looks for the path only behind it. A path that
        // appears solely in an earlier entry does not count.
        const size_t entry = tail.rfind(what);
        return entry != std::string::npos && tail.find(databasePath, entry) != std::string::npos;
    }

    // A log long enough to be read in many blocks: lines as the server writes them.
    static void appendToLog(const std::string& path)
    {
        struct stat folder{};
        // The folder is the path up to its last slash. Its owner stands for the server's user, and
        // the log is given to that user at the end.
        ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0) << path;
        {
            // The inner block closes the stream, and so writes out its buffer, before the file
            // changes its owner.
            std::ofstream log(path, std::ios::app);
            ASSERT_TRUE(log) << "the instance's log cannot be written: " << path;
            // The running number makes each entry different, so lost or doubled output shows in a
            // comparison. The remainder keeps the seconds between 0 and 59.
            for (int i = 0; i < LogFillerLines; ++i)
                log << "\nvigilo-test\tWed Dec 16 07:02:" << (i % 60) << " 2026\n\tFiller entry " << i
                    << " of a long log, written by the tests to be streamed in many blocks\n";
        }
        // The server appends to it later: it stays the server's file.
        ASSERT_EQ(::chown(path.c_str(), folder.st_uid, folder.st_gid), 0);
    }


    // The server is killed now; the next test starts it again.
    void kill()
    {
        s_server->kill();
        s_down = true;
        m_killedAt = Clock::now();
    }
    // The server is stopped now, as an administrator stops it; the next test starts it again.
    void stop()
    {
        s_server->stop();
        s_down = true;
    }

    // A database whose backup runs for seconds, made on first use: its verbose output for
    // 3,000 tables (some 33,000 lines) comes as fast as the backup reads the definitions.
    static std::string backupDatabase()
    {
        static bool made = false;
        const std::string path = s_server->dataDir + "/gone_backup.fdb";
        if (!made) {
            fb::Attachment att = fb::Attachment::create(s_server->host + ":" + path, s_server->login);
            fb::Transaction tr(att);
            fb::executeImmediate(tr, "execute block as declare i integer = 0; begin while (i < 3000) do begin "
                                     "execute statement 'create table t' || i || ' (id integer)'; i = i + 1; end end");
            tr.commit();
            att.close();
            made = true;
        }
        return path;
    }
    double secondsSinceKill() const { return std::chrono::duration<double>(Clock::now() - m_killedAt).count(); }

    actions::ActionContext context()
    {
        // The context holds pointers to members of the fixture. Runs started with it have to end
        // before the test does, which is why the tests wait for their streams.
        return actions::ActionContext{&owner, &polling, fb::TProtocol::TCP, s_server->host, s_server->login};
    }
    // Finds the windows as children of the owner, so a window that has been deleted drops out of
    // the list by itself.
    QList<TfrmVerbose*> windows() { return owner.findChildren<TfrmVerbose*>(); }
    // The first window of the owner once it holds more than `lines` lines (else null).
    TfrmVerbose* windowWithMoreThan(int lines)
    {
        for (TfrmVerbose* w : windows())
            if (w->lines().Count() > lines)
                return w;
        return nullptr;
    }
    void expectRestored() const { testsupport::expectPointerAndPollingBack(polling); }

    static PrivateServer* s_server;
    static bool s_down;   // killed or stopped: the next test starts it
    QWidget owner;
    testsupport::CountingPolling polling;
    ScriptedDialogs dialogs;
    Clock::time_point m_killedAt;
};

PrivateServer* ServerGone::s_server = nullptr;
bool ServerGone::s_down = false;

} // namespace

TEST_F(ServerGone, ClosingTheLogWindowStopsItsOutputAndAddsTheEndLine)
{
    // Minus one means that no window has been closed yet. The probe can fire again while the
    // window still exists, and this keeps the count of the first close.
    int linesAtClose = -1;
    {
        Probe probe([&] {
            // More than 100 lines is far beyond the few heading lines, so real output is flowing
            // when the window closes.
            if (TfrmVerbose* w = windowWithMoreThan(100); w && linesAtClose < 0) {
                linesAtClose = w->lines().Count();
                w->close();
            }
        });
        actions::ViewServerLog(context());
        waitForStreams(owner);
    }
    // Shows that the close took place while the log streamed; without it the counts below would
    // prove nothing.
    ASSERT_GT(linesAtClose, 0);
    ASSERT_EQ(windows().size(), 1);
    TfrmVerbose* w = windows().first();
    EXPECT_TRUE(w->ClosedByUser());
    EXPECT_FALSE(w->isVisible()) << "closing hides the window";
    const QStringList lines = linesOf(w);
    // If the window held 150 lines when it closed, it must hold 151 now.
    EXPECT_EQ(lines.size(), linesAtClose + 1) << "no output after the close, then the end line";
    EXPECT_TRUE(hasEndLine(lines));
    EXPECT_LT(lines.size(), 2 * LogFillerLines) << "the log was not read to its end";
    EXPECT_TRUE(dialogs.messages.empty());
    expectRestored();
}

TEST_F(ServerGone, ADestroyedLogWindowEndsTheRunQuietly)
{
    QPointer<TfrmVerbose> destroyed;
    {
        Probe probe([&] {
            // After the delete the QPointer reads null again. The probe then stays idle because
            // the owner has no window left to be found.
            if (TfrmVerbose* w = windowWithMoreThan(100); w && !destroyed) {
                destroyed = w;
                delete w;
            }
        });
        actions::ViewServerLog(context());
        waitForStreams(owner);
    }
    // Deleting the window is treated as an end and not as an error: no box, and both pointer and
    // polling are given back.
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
    expectRestored();
}

TEST_F(ServerGone, TwoLogRunsAtOnceEachWriteOnlyIntoTheirOwnWindow)
{
    bool secondStarted = false;
    int deepestDuringSecond = 0;
    {
        Probe probe([&] {
            if (!secondStarted && windowWithMoreThan(100)) {
                // Set before the second run starts, because probes also fire while an action is
                // starting. A nested call would otherwise start a third run.
                secondStarted = true;
                actions::ViewServerLog(context());
                deepestDuringSecond = polling.deepest;
            }
        });
        actions::ViewServerLog(context());
        waitForStreams(owner);
    }
    ASSERT_TRUE(secondStarted);
    // A depth of two means that the second pause began while the first was still held, so the runs
    // really overlapped.
    EXPECT_GE(deepestDuringSecond, 2) << "the second run paused polling on top of the first";
    expectRestored();
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(windows().size(), 2);
    const QStringList first = linesOf(windows()[0]);
    const QStringList second = linesOf(windows()[1]);
    for (const QStringList& lines : {first, second}) {
        // The title line belongs to one run only. A second one in the same window would mean that
        // the runs had mixed their output.
        EXPECT_EQ(lines.filter(QStringLiteral("Server - View Logfile ")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("Service ended at - ")).size(), 1);
        EXPECT_TRUE(hasEndLine(lines));
        EXPECT_GT(lines.size(), 2 * LogFillerLines);
    }
    // Leaves out the three heading lines and the end line, which hold each run's own times. Of 10
    // lines, mid(3, 6) keeps those with index 3 to 8.
    EXPECT_EQ(first.mid(3, first.size() - 4), second.mid(3, second.size() - 4)) << "the same log in each";
}

TEST_F(ServerGone, KilledDuringTheLogTheWindowKeepsItsLinesAndTheErrorShowsOnce)
{
    {
        Probe probe([&] {
            if (!s_down && windowWithMoreThan(100))
                kill();
        });
        actions::ViewServerLog(context());
        waitForStreams(owner);
    }
    ASSERT_TRUE(s_down);
    EXPECT_LT(secondsSinceKill(), fb::ConnectTimeoutSeconds);
    expectRestored();
    ASSERT_EQ(windows().size(), 1);
    const QStringList lines = linesOf(windows().first());
    EXPECT_GT(lines.size(), 100) << "the lines received stay";
    EXPECT_FALSE(hasEndLine(lines)) << "a run cut short by an error has no end line";
    EXPECT_LT(lines.size(), 2 * LogFillerLines);
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::Error);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Errorcode :335544726\r\n")))   // isc_net_read_err
        << dialogs.messages[0].text.toStdString();
}

// The trace's session goes with the server: the window says so and keeps what it traced; the
// window's error display stays quiet (the tree tells of the server's going on its own).
TEST_F(ServerGone, KilledDuringATraceTheWindowSaysTheSessionWentWithTheServer)
{
    std::unique_ptr<actions::TraceWindow> w(actions::ShowTrace(context(), QString::fromStdString(statsDatabase())));
    w->spnThreshold->setValue(0);
    QSignalSpy started(w.get(), &actions::TraceWindow::started);
    QSignalSpy ended(w.get(), &actions::TraceWindow::ended);
    w->StartCmd->trigger();
    ASSERT_TRUE(started.wait(30'000)) << w->lblStatus->text().toStdString();
    {
        fb::Attachment att = fb::Attachment::open(s_server->host + ":" + statsDatabase(), s_server->login);
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select count(*) from rdb$relations");
        EXPECT_TRUE(q.fetch());
        q.closeCursor();
        tr.commit();
        att.close();
    }
    for (int i = 0; i < 300 && w->events().rowCount() == 0; ++i)
        QTest::qWait(100);
    ASSERT_GT(w->events().rowCount(), 0) << "the statement was traced";
    const int traced = w->events().rowCount();

    kill();
    ASSERT_TRUE(ended.wait(30'000));
    EXPECT_LT(secondsSinceKill(), fb::ConnectTimeoutSeconds);
    EXPECT_TRUE(w->lblProblem->isVisible());
    EXPECT_TRUE(w->lblProblem->text().startsWith("The connection to the server was lost at "))
        << w->lblProblem->text().toStdString();
    EXPECT_TRUE(w->lblProblem->text().contains("the trace session ended with the server"));
    EXPECT_TRUE(w->lblStatus->text().startsWith("Ended at ")) << w->lblStatus->text().toStdString();
    EXPECT_EQ(w->events().rowCount(), traced) << "what was traced stays";
    EXPECT_TRUE(w->StartCmd->isEnabled());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    expectRestored();
}

TEST_F(ServerGone, KilledDuringAStatisticsReportTheWindowKeepsItsLinesAndTheErrorShowsOnce)
{
    TFrmDBStatistik dialog;
    dialog.srvStats = actions::StatisticsService{s_server->host, fb::TProtocol::TCP, s_server->login};
    dialog.edtStatistics->setText(QString::fromStdString(statsDatabase()));
    dialog.show();
    {
        Probe probe([&] {
            for (TfrmVerbose* w : dialog.statisticsWindows())
                if (!s_down && w->lines().Count() > 100)
                    kill();
        });
        dialog.BitBtnStartStatistik->click();
        waitForStreams(dialog);
    }
    ASSERT_TRUE(s_down);
    EXPECT_LT(secondsSinceKill(), fb::ConnectTimeoutSeconds);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    ASSERT_EQ(dialog.statisticsWindows().size(), 1);
    const QStringList lines = linesOf(dialog.statisticsWindows().first());
    EXPECT_GT(lines.size(), 100);
    EXPECT_FALSE(hasEndLine(lines));
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("Error reading data from the connection")))
        << dialogs.messages[0].text.toStdString();
}

TEST_F(ServerGone, KilledDuringASweepOnlyTheErrorShows)
{
    const std::string database = garbageCopy("gone_sweep_killed.fdb");
    dialogs.answers.push_back(platform::Yes);
    {
        // The sweep has begun on the server once its log says so.
        Probe probe([&] {
            if (!s_down && logTailTells("Sweep is started by", database))
                kill();
        });
        actions::SweepDatabase(context(), QString::fromStdString(database));
    }
    ASSERT_TRUE(s_down);
    EXPECT_LT(secondsSinceKill(), fb::ConnectTimeoutSeconds);
    expectRestored();
    ASSERT_EQ(dialogs.messages.size(), 2u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.messages[1].kind, platform::MsgKind::Error);
    EXPECT_TRUE(dialogs.messages[1].text.startsWith(QStringLiteral("Errorcode :335544726\r\n")))
        << dialogs.messages[1].text.toStdString();
}

// The server stops in the middle of a backup: the window, its bar and the error display say
// that the server went away, not only the server's last words, and what became of the
// half-written file (not known while the server is down: the file is named to be removed).
TEST_F(ServerGone, StoppedDuringABackupTheWindowSaysTheServerWentAwayAndWhatOfTheFile)
{
    const QString database = QString::fromStdString(backupDatabase());
    const std::string backup = s_server->dataDir + "/gone_backup.fbk";
    std::filesystem::remove(backup);
    bool filled = false;
    {
        Probe fill([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<actions::BackupDialog*>(top); d && d->isVisible() && !filled) {
                    filled = true;
                    d->file->setText(QString::fromStdString(backup));
                    d->okButton->click();
                }
        });
        actions::ShowBackup(context(), database);
    }
    ASSERT_TRUE(filled);
    ASSERT_EQ(windows().size(), 1);
    TfrmVerbose* window = windows().first();
    auto* run = window->findChild<actions::MaintenanceRun*>();
    ASSERT_TRUE(run);
    {
        Probe probe([&] {
            if (!s_down && window->lines().Count() > 100)
                stop();
        });
        while (!run->hasEnded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    ASSERT_TRUE(s_down);
    EXPECT_TRUE(run->failed()) << "the backup ended before the server stopped";
    const QStringList lines = linesOf(window);
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^Failed: Backup of gone_backup\\.fdb broke "
                                                                          "off after .*")));
    ASSERT_GE(at, 0) << lines.mid(lines.size() - 8).join(QLatin1Char('\n')).toStdString();
    const QString cut = lines[at];
    EXPECT_TRUE(cut.contains(QStringLiteral(": the server went away ("))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("; the backup did not complete."))) << cut.toStdString();
    const QString file = QStringLiteral("The server did not answer again within 5 s, so it is not known whether it "
                                        "removed the unfinished file %1: once the server is back, remove the file if "
                                        "it is still there; it is no usable backup.")
                             .arg(QString::fromStdString(backup));
    ASSERT_LT(at + 2, lines.size());
    EXPECT_EQ(lines[at + 1], file);
    EXPECT_TRUE(lines[at + 2].startsWith(QStringLiteral("Service ended at - ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("The backup broke off: looking for the unfinished file %1 on the server")
                                   .arg(QString::fromStdString(backup))));
    EXPECT_EQ(run->progressLabel()->text(), cut) << "the bar says it too";
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, platform::MsgKind::AppError);
    EXPECT_EQ(dialogs.messages[0].text, cut.mid(8) + QLatin1Char('\n') + file);
    expectRestored();
}

namespace {

struct Interrupted {
    int exitCode = -1;
    int status = 0;      // as waitpid gave it: a death by signal shows here
    std::string out;
    std::string err;
    std::string threadsTakingSignals;   // of the program's threads just before the SIGINT
};

// The threads of a process that do not hold back SIGINT, SIGTERM or SIGHUP, each as
// "TID (SigBlk MASK)": a handler of the client library would run on one of them. A thread
// that waits for them in sigwaitinfo takes them without a handler (the kernel shows them
// unblocked meanwhile): it does not count.
std::string threadsTakingTerminationSignals(pid_t pid)
{
    std::string found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream call(task.path() / "syscall");
        long number = -1;
        if (call >> number && number == SYS_rt_sigtimedwait)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) != 0)
                continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            for (int s : {SIGINT, SIGTERM, SIGHUP})
                if (!((blocked >> (s - 1)) & 1)) {
                    found += task.path().filename().string() + " (" + line + ") ";
                    break;
                }
        }
    }
    return found;
}

// Runs vigilo-cli against the instance with its login in the environment and does `then`
// (given the program's process) once, as soon as `when` holds for the output it has written so
// far (its messages, on standard error, with `watchMessages`).
Interrupted runCliUntil(const std::vector<std::string>& args, const PrivateServer& server,
                        const std::function<bool(const std::string& out)>& when,
                        const std::function<void(pid_t, Interrupted&)>& then, bool watchMessages = false)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("no pipes");
    std::vector<std::string> argv = {VIGILO_CLI_PATH};
    for (const std::string& a : args)
        argv.push_back(a);
    for (std::string a : {"--server", server.host.c_str(), "--protocol", "TCP"})
        argv.push_back(a);
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::setenv("ISC_USER", server.login.user.c_str(), 1);
        ::setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Interrupted r;
    bool signalled = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        ::poll(fds, 2, 20);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (!signalled && when(watchMessages ? r.err : r.out)) {
            then(pid, r);
            signalled = true;
        }
    }
    ::waitpid(pid, &r.status, 0);
    r.exitCode = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    return r;
}

// Runs vigilo-cli as above and sends it SIGINT (Ctrl-C) as soon as `when` holds, noting the
// threads that would take the signal just before.
Interrupted interruptCli(const std::vector<std::string>& args, const PrivateServer& server,
                         const std::function<bool(const std::string& out)>& when, bool watchMessages = false)
{
    return runCliUntil(
        args, server, when,
        [](pid_t pid, Interrupted& r) {
            r.threadsTakingSignals = threadsTakingTerminationSignals(pid);
            ::kill(pid, SIGINT);
        },
        watchMessages);
}

} // namespace

TEST_F(ServerGone, CtrlCEndsTheCommandLinesLogInOrder)
{
    // Each filler entry takes more than 100 bytes, so the log is over four million bytes long. At
    // 100000 bytes the program is still far from its end.
    Interrupted r = interruptCli({"log"}, *s_server, [](const std::string& out) { return out.size() > 100000; });
    EXPECT_EQ(r.exitCode, 128 + SIGINT);
    EXPECT_NE(r.err.find("vigilo-cli log: interrupted"), std::string::npos) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n') << "whole lines only";
    std::ifstream log(s_server->logFile, std::ios::binary);
    std::string start(r.out.size(), '\0');
    // Reads as many bytes as the program wrote, so the comparison demands that its output be the
    // beginning of the file, byte for byte. If the file were shorter, the rest would stay zero and
    // the comparison would fail.
    log.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(r.out, start) << "the log as it is, up to where it was interrupted";
    EXPECT_LT(r.out.size(), std::filesystem::file_size(s_server->logFile)) << "interrupted before its end";
}

// `vigilo-cli stats BIG | tail -1`, then Ctrl-C: the terminal sends SIGINT to both, the
// reader ends and the next write fails, perhaps before the signal is noted. Here the
// write is held up by a full pipe when the signal comes and the reader goes, every time.
TEST_F(ServerGone, CtrlCInAPipelineEndsAsInterruptedEveryTime)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The program is started here and not through interruptCli, because that function empties
        // the output pipe all the time, and this test needs it to fill up.
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        std::vector<std::string> argv = {VIGILO_CLI_PATH, "stats", statsDatabase(), "--server", s_server->host};
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            ::setenv("ISC_USER", s_server->login.user.c_str(), 1);
            ::setenv("ISC_PASSWORD", s_server->login.password.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The pipe fills up: the program waits in a write.
        bool writing = false;
        // Waits up to 30 seconds, 600 times 50 ms. On Linux, /proc/<pid>/wchan names the kernel
        // function a process sleeps in; a name with "pipe_write" means that the pipe is full and
        // the write is blocked.
        for (int i = 0; i < 600 && !writing; ++i) {
            ::usleep(50000);
            std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
            std::string where;
            std::getline(wchan, where);
            writing = where.find("pipe_write") != std::string::npos;
        }
        ASSERT_TRUE(writing) << "the report never filled the pipe";
        ::kill(pid, SIGINT);
        ::close(out[0]);
        // The signal went out first, and then the only read end was closed, so the blocked write
        // fails as it would after the reader's death. Standard error is read until the program
        // closes it.
        std::string messages;
        char buffer[4096];
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            messages.append(buffer, static_cast<size_t>(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status << " " << messages;
        // Compared as a whole: a complaint about the failed write next to this line would fail the
        // test.
        EXPECT_EQ(messages, "vigilo-cli stats: interrupted\n");
    }
}

// Ctrl-C to each command that reacts to it, again and again: it ends with its message and
// exit code 130, never by a signal. The client library puts a handler of its own for SIGINT
// and SIGTERM before the program's, which starts closing every connection from a thread of
// its own: were it to run, that thread would race with the command's own detach and with the
// program's end (an interrupted `stats` died of SIGSEGV after its message, the library's
// thread still in fb_shutdown while the program's libraries were unloaded). So no thread of
// the program takes those signals: each holds them back, and the program takes them itself.
TEST_F(ServerGone, InterruptedCommandsEndWithTheirMessageNeverBySignal)
{
    const struct {
        std::vector<std::string> args;
        std::function<bool(const std::string&)> when;
        bool watchMessages;
        std::string message;
        int runs;
    } cases[] = {
        {{"stats", statsDatabase()}, [](const std::string& out) { return out.size() > 20000; }, false,
         "vigilo-cli stats: interrupted\n", 12},
        {{"log"}, [](const std::string& out) { return out.size() > 100000; }, false, "vigilo-cli log: interrupted\n", 12},
        {{"trace", statsDatabase(), "--slower-than", "0"},
         [](const std::string& err) { return err.find(" started;") != std::string::npos; }, true,
         "vigilo-cli trace: interrupted\n", 3},
    };
    for (const auto& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(c.args.front() + ", run " + std::to_string(run));
            const Interrupted r = interruptCli(c.args, *s_server, c.when, c.watchMessages);
            EXPECT_EQ(r.threadsTakingSignals, "") << "threads that would run the client library's handler";
            ASSERT_FALSE(WIFSIGNALED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.err;
            EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
            EXPECT_TRUE(r.err.size() >= c.message.size()
                        && r.err.compare(r.err.size() - c.message.size(), c.message.size(), c.message) == 0)
                << r.err;
        }
    }
}

TEST_F(ServerGone, CtrlCLeavesTheSweepToTheServer)
{
    const std::string database = garbageCopy("gone_sweep_cli.fdb");
    // The output is ignored, since a sweep prints nothing while it runs. The server's log tells
    // when it has begun, so the signal cannot arrive before there is a sweep to interrupt.
    Interrupted r = interruptCli({"sweep", database}, *s_server,
                                 [&](const std::string&) { return logTailTells("Sweep is started by", database); });
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("interrupted; the server finishes the sweep on its own"), std::string::npos) << r.err;
    // Nothing on standard output, so a script cannot take the interrupted run for a finished one.
    EXPECT_EQ(r.out, "");
    bool finished = false;
    // Gives the server up to 60 seconds, 1200 times 50 ms. The program has already exited, so an
    // entry that appears now comes from the server working on alone.
    for (int i = 0; i < 1200 && !finished; ++i) {
        finished = logTailTells("Sweep is finished", database);
        if (!finished)
            ::usleep(50000);
    }
    EXPECT_TRUE(finished) << "the server finishes the sweep";
}

// As in the window: a backup cut by the server's stop says that the server went away and
// what became of the half-written file, and fails.
TEST_F(ServerGone, StoppedDuringABackupTheCommandLineSaysTheServerWentAwayAndWhatOfTheFile)
{
    const std::string database = backupDatabase();
    const std::string backup = s_server->dataDir + "/gone_backup_cli.fbk";
    std::filesystem::remove(backup);
    const Interrupted r = runCliUntil(
        {"backup", database, backup, "--verbose"}, *s_server,
        [](const std::string& out) { return std::count(out.begin(), out.end(), '\n') > 100; },
        [&](pid_t, Interrupted&) { stop(); });
    ASSERT_TRUE(s_down);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string said = "vigilo-cli backup: Backup of gone_backup.fdb broke off after ";
    ASSERT_TRUE(r.err.starts_with(said)) << r.err;
    const std::string cut = r.err.substr(0, r.err.find("; the backup did not complete") + 29);
    EXPECT_NE(cut.find(": the server went away ("), std::string::npos) << cut;
    EXPECT_EQ(r.err.substr(cut.size()),
              ": the server did not answer again within 5 s, so it is not known whether it removed the unfinished "
              "file " + backup + ": once the server is back, remove the file if it is still there; it is no usable "
              "backup\n")
        << "one line";
    EXPECT_NE(r.out.find("\nThe backup broke off: looking for the unfinished file " + backup + " on the server\n"),
              std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
}

VIGILO_QT_TEST_MAIN()
