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

// The client library closes its connections on SIGTERM from a thread of its own; the window
// program, killed while connected, ended while that thread was still at work and crashed on
// the way out (seen under X in about one run of four; the offscreen platform used here ends
// faster and shows it rarely). Every run of the connected window must end cleanly.
TEST(TerminationSignals, TheProgramEndsCleanlyWhileTheClientLibraryShutsDown)
{
    for (int run = 0; run < 16; ++run) {
        testsupport::ProgramResult r = testsupport::runProgram(VIGILO_ENDS_ON_SIGNAL_PATH, {});
        ASSERT_EQ(r.exitCode, 0) << "run " << run << ": " << r.err;
    }
}
