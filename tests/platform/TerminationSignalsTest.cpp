// The Firebird client library swallows SIGTERM once it is in use; the program's own
// handler, installed first, must still get it.
#include "fb/Service.h"
#include "platform/TerminationSignals.h"
#include "support/Program.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

TEST(TerminationSignals, ReachTheEventLoopWhileTheClientLibraryIsInUse)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int calls = 0;
    platform::quitOnTerminationSignals(&app, [&] {
        ++calls;
        QCoreApplication::quit();
    });

    const auto& s = testsupport::TestServer::get();
    fb::Service service = fb::Service::attach(s.host + ":service_mgr", s.login);
    ASSERT_TRUE(service.isAttached());

    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });   // the signal never came
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(calls, 1);
}

// A window connected to the test server with the program's handling of the signals and
// its last call, fb::shutdownClient(): the client library closes its connections on
// SIGTERM from a thread of its own, and a program that ended while that thread was still
// at work crashed on the way out (seen under X in about one run of four; the offscreen
// platform used here ends faster and shows it rarely). The program itself is started and
// ended by signals in ProgramSignalsTest.cpp; it cannot be connected without someone at
// its window, and this one connects itself. Every run must end cleanly.
TEST(TerminationSignals, TheProgramEndsCleanlyWhileTheClientLibraryShutsDown)
{
    for (int run = 0; run < 16; ++run) {
        testsupport::ProgramResult r = testsupport::runProgram(VIGILO_ENDS_ON_SIGNAL_PATH, {});
        ASSERT_EQ(r.exitCode, 0) << "run " << run << ": " << r.err;
    }
}
