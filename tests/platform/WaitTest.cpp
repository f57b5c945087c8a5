// Waiting for work that runs off the window's thread: results and errors come back, the
// window goes on, a progress dialog shows long waits, and Cancel, Escape, a window's close
// and the application's end each stop the wait at once, without losing the close.
#include "monitor/MonitorTree.h"
#include "platform/Wait.h"
#include "support/QtTestMain.h"
#include "support/Gate.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using testsupport::Gate;

// Runs `check` on the window's thread after every event round until it returns true.
void whenTrue(std::function<bool()> condition, std::function<void()> then)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, condition = std::move(condition), then = std::move(then)] {
        if (!condition())
            return;
        timer->deleteLater();
        timer->stop();
        then();
    });
    timer->start(5);
}

QProgressDialog* progressDialog(QWidget& parent)
{
    auto* dialog = parent.findChild<QProgressDialog*>(QStringLiteral("WaitDialog"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// A wait on a gate that only a cancel opens; what the cancel hook saw is kept.
struct BlockedWork {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<bool>> hookRan = std::make_shared<std::atomic<bool>>(false);

    void run(QWidget& parent, int showAfterMs = 0)
    {
        platform::wait(platform::WaitShow{&parent, QStringLiteral("Reading metadata of employee.fdb\u2026"),
                                          showAfterMs},
                       [gate = gate, hookRan = hookRan](platform::WorkControl& control) {
                           control.setProgress(QStringLiteral("1,234 lines"));
                           const auto hook = control.onCancel([gate, hookRan] {
                               *hookRan = true;
                               gate->openIt();
                           });
                           gate->waitOpen();
                           control.throwIfCancelled();
                       });
    }
};

} // namespace

TEST(Wait, ResultsAndErrorsComeBackFromTheWorksThread)
{
    QWidget window;
    const std::thread::id ui = std::this_thread::get_id();
    auto [worker, value] = platform::wait(platform::WaitShow{&window, QStringLiteral("work")},
                                          [](platform::WorkControl&) {
                                              return std::pair(std::this_thread::get_id(), std::make_unique<int>(42));
                                          });
    EXPECT_NE(worker, ui);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    EXPECT_THROW(platform::wait(platform::WaitShow{&window, QStringLiteral("work")},
                                [](platform::WorkControl&) { throw std::invalid_argument("the server went away"); }),
                 std::invalid_argument);
    EXPECT_FALSE(platform::waiting());
}

TEST(Wait, TimersAndOtherWaitsRunWhileTheWorkWaits)
{
    QWidget window;
    // The work can only end once a timer on the window's thread has opened its gate, and
    // that timer starts a second wait of its own, which ends first.
    auto gate = std::make_shared<Gate>();
    int inner = 0;
    bool waitingSeen = false;
    QTimer::singleShot(0, [&] {
        waitingSeen = platform::waiting();
        inner = platform::wait(platform::WaitShow{&window, QStringLiteral("inner")},
                               [](platform::WorkControl&) { return 7; });
        gate->openIt();
    });
    const int outer = platform::wait(platform::WaitShow{&window, QStringLiteral("outer")},
                                     [gate](platform::WorkControl&) {
                                         gate->waitOpen();
                                         return 1;
                                     });
    EXPECT_EQ(outer + inner, 8);
    EXPECT_TRUE(waitingSeen);
    EXPECT_FALSE(platform::waiting());
}

TEST(Wait, ALongWaitShowsWhatItDoesAndCancelStopsItAtOnce)
{
    QWidget window;
    window.show();
    BlockedWork work;
    QString label;
    bool clickOnWindowIgnored = false;
    whenTrue([&] { return progressDialog(window) != nullptr; },
             [&] {
                 QProgressDialog* dialog = progressDialog(window);
                 label = dialog->labelText();
                 // Clicks meant for the window the wait belongs to are not acted on.
                 bool clicked = false;
                 auto* button = new QPushButton(&window);
                 QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
                 button->show();
                 QTest::mouseClick(button, Qt::LeftButton);
                 clickOnWindowIgnored = !clicked;
                 auto* cancel = dialog->findChild<QPushButton*>();
                 ASSERT_TRUE(cancel);
                 QTest::mouseClick(cancel, Qt::LeftButton);
             });
    EXPECT_THROW(work.run(window, 50), platform::Cancelled);
    EXPECT_TRUE(label.contains(QStringLiteral("Reading metadata of employee.fdb"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("1,234 lines"))) << label.toStdString();
    EXPECT_TRUE(clickOnWindowIgnored);
    EXPECT_EQ(progressDialog(window), nullptr);
    // The work's thread ends on its own once its call returns; the end of the program
    // joins what is left.
    platform::finishAbandonedWork();
    EXPECT_TRUE(*work.hookRan) << "the call to the server was broken off";
    EXPECT_EQ(platform::abandonedWorkCount(), 0);
}

TEST(Wait, EscapeCancels)
{
    QWidget window;
    window.show();
    BlockedWork work;
    whenTrue([&] { return progressDialog(window) != nullptr; }, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    EXPECT_THROW(work.run(window), platform::Cancelled);
    platform::finishAbandonedWork();
    EXPECT_TRUE(*work.hookRan);
}

TEST(Wait, ClosingTheWindowCancelsTheWaitAndThenCloses)
{
    QWidget owner;
    owner.show();
    QWidget dialog(&owner, Qt::Dialog);   // the wait belongs to a window the owner owns
    dialog.show();
    QWidget other;                        // a window of its own: its close is not held
    other.show();
    BlockedWork work;
    bool otherClosedAtOnce = false;
    QTimer::singleShot(0, [&] {
        other.close();
        otherClosedAtOnce = !other.isVisible();
        owner.close();
    });
    EXPECT_THROW(work.run(dialog, 60'000), platform::Cancelled);
    EXPECT_TRUE(otherClosedAtOnce);
    EXPECT_TRUE(owner.isVisible()) << "the close waits until the wait is over";
    bool closed = false;
    whenTrue([&] { return !owner.isVisible(); }, [&] { closed = true; });
    while (!closed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    platform::finishAbandonedWork();
    EXPECT_TRUE(*work.hookRan) << "a cancel before the call began breaks it off too";
}

// Threads that wait for threads of their own (a read of many databases) get them from Works
// too: each holds the termination signals back, so that a signal breaks off no call of theirs.
TEST(Wait, ConcurrentHelpersAreWorks)
{
    // This thread takes the signals; a helper that merely inherited its mask would too.
    sigset_t none;
    sigemptyset(&none);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &none, &before);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex m;
    std::set<std::thread::id> helpers;
    bool allHold = true;
    Gate allStarted;
    std::atomic<int> started{0};
    monitor::forEachConcurrently(4, 4, [&](size_t) {
        // Each call waits for the others, so that four threads share the four calls.
        if (++started == 4)
            allStarted.openIt();
        allStarted.waitOpen();
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        std::lock_guard lock(m);
        if (std::this_thread::get_id() != caller) {
            helpers.insert(std::this_thread::get_id());
            allHold = allHold && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGINT);
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(helpers.size(), 3u);
    EXPECT_TRUE(allHold);
}

// A thread that is no window's waits for a Work with a limit or without; a program's end
// waits for the Works it let go, with a limit, and joins them once they ended.
TEST(Wait, AThreadThatIsNoWindowsWaitsForWorks)
{
    auto gate = std::make_shared<Gate>();
    {
        platform::Work work([gate](platform::WorkControl&) { gate->waitOpen(); });
        EXPECT_FALSE(work.waitFinished(std::chrono::milliseconds(20)));
        gate->openIt();
        work.waitFinished();
        EXPECT_TRUE(work.isFinished());
    }
    auto second = std::make_shared<Gate>();
    {
        platform::Work letGo([second](platform::WorkControl&) { second->waitOpen(); });
    }
    EXPECT_EQ(platform::abandonedWorkCount(), 1);
    EXPECT_FALSE(platform::waitForAbandonedWork(std::chrono::milliseconds(20)));
    std::thread opener([second] { second->openIt(); });
    EXPECT_TRUE(platform::waitForAbandonedWork(std::chrono::seconds(30)));
    opener.join();
    EXPECT_EQ(platform::abandonedWorkCount(), 0);
}

// Last: once the application has been told to quit, no nested event loop runs in it.
TEST(Wait, TheApplicationEndingCancels)
{
    QWidget window;
    BlockedWork work;
    bool cancelled = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        try {
            work.run(window, 60'000);
        } catch (const platform::Cancelled&) {
            cancelled = true;
        }
    });
    QCoreApplication::exec();
    EXPECT_TRUE(cancelled);
    platform::finishAbandonedWork();
    EXPECT_TRUE(*work.hookRan);
    EXPECT_EQ(platform::abandonedWorkCount(), 0);
}

VIGILO_QT_TEST_MAIN()
