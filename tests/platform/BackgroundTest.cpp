// Work run in the background while the window waits: the window's events go on, the
// result or the error comes back, and an application that is ending still gets it.
#include "platform/Background.h"
#include "support/QtTestMain.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(Background, EventsRunWhileTheWorkWaitsAndItsResultOrErrorComesBack)
{
    QWidget window;
    window.resize(60, 40);
    window.show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    bool waitingSeen = false;
    QTimer::singleShot(0, [&] { waitingSeen = platform::waitingForBackgroundWork(); });
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id worker;
    std::unique_ptr<int> result = platform::inBackground([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(300ms);
        return std::make_unique<int>(42);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    EXPECT_NE(worker, ui);
    EXPECT_GE(ticks, 10) << "the timer kept firing during the wait";
    EXPECT_TRUE(waitingSeen);
    EXPECT_FALSE(platform::waitingForBackgroundWork());

    try {
        platform::runInBackground([] { throw std::runtime_error("the server went away"); });
        ADD_FAILURE() << "the error did not come back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the server went away");
    }
    EXPECT_FALSE(platform::waitingForBackgroundWork());

    // Work that is over at once, and a wait that starts within another one.
    int inner = 0;
    QTimer::singleShot(20, [&] { inner = platform::inBackground([] { return 7; }); });
    EXPECT_EQ(platform::inBackground([] {
                  std::this_thread::sleep_for(200ms);
                  return 1;
              }) + inner,
              8);

    // The application is asked to end during the wait: the work still ends and its result
    // comes back (last: no event loop runs in this process afterwards).
    int got = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [] { QCoreApplication::quit(); });
        got = platform::inBackground([] {
            std::this_thread::sleep_for(200ms);
            return 5;
        });
    });
    QCoreApplication::exec();
    EXPECT_EQ(got, 5);
}

VIGILO_QT_TEST_MAIN()
