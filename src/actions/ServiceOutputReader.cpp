/*
 * Carries service output from a blocking read on a worker thread to the user-interface thread
 * through a buffer guarded by a mutex. run() fills the buffer and posts changed(); the other side
 * waits with waitForLines() and empties it with take(), which also rethrows a failed read. A stop
 * is only a flag that run() tests between reads.
 */
#include "actions/ServiceOutputReader.h"

#include "fb/Service.h"
#include "platform/EventWait.h"

#include <QEventLoop>

namespace actions {

ServiceOutputReader::ServiceOutputReader(fb::Service& service) : m_service(service)
{
    // Started in the body, once the members that run() uses at once are initialised.
    m_thread = std::thread([this] { run(); });
}

ServiceOutputReader::~ServiceOutputReader()
{
    m_stop = true;
    m_thread.join();
}

void ServiceOutputReader::run()
{
    fb::leaveTerminationSignalsToOtherThreads();
    try {
        bool ended = false;
        while (!ended && !m_stop) {
            // The server answers within a second even when the service says nothing, so
            // that a stop request is seen soon.
            fb::Service::Output out = m_service.readOutput(1);
            ended = out.endOfOutput;
            // An empty read is skipped unless it is the last one, whose end still has to be
            // recorded.
            if (out.lines.empty() && !ended)
                continue;
            std::lock_guard lock(m_mutex);
            if (m_lines.empty())
                m_lines = std::move(out.lines);
            else
                m_lines.insert(m_lines.end(), std::make_move_iterator(out.lines.begin()),
                               std::make_move_iterator(out.lines.end()));
            m_endOfOutput = ended;
            notify();
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    notify();
}

void ServiceOutputReader::notify()
{
    // Queued: the signal is emitted by the user-interface thread's event loop.
    QMetaObject::invokeMethod(this, &ServiceOutputReader::changed, Qt::QueuedConnection);
}

bool ServiceOutputReader::hasNews()
{
    std::lock_guard lock(m_mutex);
    // An ended thread counts as news, or a later wait would sit out its time for a signal that no
    // longer comes.
    return !m_lines.empty() || m_endOfOutput || m_error || !m_running;
}

ServiceOutputReader::Batch ServiceOutputReader::take()
{
    std::lock_guard lock(m_mutex);
    Batch batch;
    batch.lines.swap(m_lines);
    batch.endOfOutput = m_endOfOutput;
    // With three lines read before the failure, the first call returns them and the next one
    // throws.
    if (batch.lines.empty() && m_error)
        std::rethrow_exception(m_error);
    return batch;
}

bool ServiceOutputReader::waitForLines(int timeoutMs)
{
    if (hasNews())
        return true;
    QEventLoop loop;
    // A signal posted since the test above is not lost: it is queued and delivered only once the
    // loop runs.
    connect(this, &ServiceOutputReader::changed, &loop, &QEventLoop::quit);
    return platform::waitInEventLoop(loop, timeoutMs);
}

bool ServiceOutputReader::stopAndWait()
{
    m_stop = true;
    QEventLoop loop;
    connect(this, &ServiceOutputReader::changed, &loop, &QEventLoop::quit);
    // changed() also announces plain lines, so each wake-up tests again whether the thread has
    // ended.
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running)
                return true;
        }
        if (!platform::waitInEventLoop(loop))
            return false;
    }
}

} // namespace actions
