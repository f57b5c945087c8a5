#pragma once

// What the tests of the node actions share: a polling control that counts the pauses, a
// probe that runs while an action lets the user interface run, and the checks after it.
#include "actions/ServiceStream.h"
#include "monitor/PollingPause.h"
#include "textview/IBVerboseFrm.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace testsupport {

// Counts the polling pauses an action takes and how deep they nest.
struct CountingPolling : PollingControl {
    int depth = 0;
    int deepest = 0;
    int pauses = 0;
    void beginPollingPause() override
    {
        ++pauses;
        deepest = std::max(deepest, ++depth);
    }
    void endPollingPause() override { --depth; }
};

// Runs `probe` at every turn of the event loop while it exists (actions let the loop run
// while they wait for the server).
struct Probe {
    QTimer timer;
    explicit Probe(std::function<void()> probe)
    {
        QObject::connect(&timer, &QTimer::timeout, std::move(probe));
        timer.start(0);
    }
};

inline bool busyPointerShown()
{
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// What must hold after every action, however it ended: default pointer, no pause left.
inline void expectPointerAndPollingBack(const CountingPolling& polling)
{
    EXPECT_FALSE(QGuiApplication::overrideCursor()) << "the pointer is back to the default";
    EXPECT_EQ(polling.depth, 0) << "every polling pause has ended";
}

inline QStringList linesOf(TfrmVerbose* window) { return window->lines().ToStringList(); }

// Lets the event loop run until every service stream below `owner` has ended.
inline void waitForStreams(const QObject& owner)
{
    auto streaming = [&owner] {
        for (const actions::ServiceStream* stream : owner.findChildren<actions::ServiceStream*>())
            if (!stream->hasEnded())
                return true;
        return false;
    };
    while (streaming())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace testsupport
