// The Firebird client library swallows SIGTERM once it is in use; the program's own
// handler, installed first, must still get it.
#include "fb/Service.h"
#include "platform/TerminationSignals.h"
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
