/*
 * Streams the output of a running service into a text window without blocking the user interface.
 * A Work reads from the server and appends to a shared Buffer; its progress signal makes takeLines
 * move the lines into the window. The stream ends once, by end of output, a closed window, a
 * disconnect or a failure, and m_end records which: the handlers test it first, so late signals do
 * nothing. The polling pause is held until that end.
 */
#include "actions/ServiceStream.h"

#include "fb/Error.h"
#include "platform/Dialogs.h"
#include "platform/Work.h"
#include "textview/IBVerboseFrm.h"

#include <QDateTime>
#include <QEvent>
#include <QLocale>

#include <mutex>
#include <vector>

namespace actions {

// What the reading Work hands over: lines not yet taken, and whether the output has ended.
struct ServiceStream::Buffer {
    // Guards both fields below, which are written by the reading Work and taken by the window's
    // side. The Buffer is shared, so it stays valid for a Work that outlives the stream.
    std::mutex mutex;
    std::vector<std::string> lines;
    bool endOfOutput = false;
};

QString serviceTimestamp()
{
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(now.time(), QLocale::LongFormat);
}

// Strips blanks and control characters at both ends, so "  done\r\n" becomes "done" and a line of
// blanks becomes empty.
QString windowLine(const std::string& serviceLine)
{
    size_t first = 0;
    size_t last = serviceLine.size();
    // Without the cast the bytes of UTF-8 letters would be negative where char is signed, and
    // would be stripped like blanks.
    while (first < last && static_cast<unsigned char>(serviceLine[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(serviceLine[last - 1]) <= ' ')
        --last;
    return QString::fromUtf8(serviceLine.data() + first, static_cast<qsizetype>(last - first));
}

// Takes the service over and moves it into the Work, which alone uses it from then on. The window
// is the QObject parent and deletes the stream with itself.
ServiceStream::ServiceStream(fb::Service service, TfrmVerbose* window, const QString& title, PollingControl* polling,
                             std::function<void(const fb::Error&)> onFailure)
    : QObject(window), m_window(window), m_buffer(std::make_shared<Buffer>()), m_onFailure(std::move(onFailure))
{
    // A null polling means there is nothing to pause.
    if (polling)
        m_pause.emplace(*polling);
    window->lines().Add(title);
    window->lines().Add(QStringLiteral("Service started at - ") + serviceTimestamp());
    window->lines().Add(QStringLiteral(" "));
    window->installEventFilter(this);

    m_work = std::make_unique<platform::Work>(
        [buffer = m_buffer, service = std::move(service)](platform::WorkControl& control) mutable {
            bool ended = false;
            while (!ended && !control.cancelRequested()) {
                // The server answers within a second even when the service says nothing, so
                // that a stop is seen soon.
                fb::Service::Output out = service.readOutput(1);
                ended = out.endOfOutput;
                // Silence needs no signal, but the end is passed on even when it brings no lines.
                if (out.lines.empty() && !ended)
                    continue;
                {
                    // The braces release the lock before notify(), so that the receiver doesn't
                    // have to wait for it.
                    std::lock_guard lock(buffer->mutex);
                    buffer->lines.insert(buffer->lines.end(), std::make_move_iterator(out.lines.begin()),
                                         std::make_move_iterator(out.lines.end()));
                    buffer->endOfOutput = ended;
                }
                control.notify();
            }
            // Reached after the end of output and after a cancel alike, but not when readOutput
            // throws.
            service.detach();
        });
    connect(m_work.get(), &platform::Work::progressed, this, &ServiceStream::takeLines);
    connect(m_work.get(), &platform::Work::finished, this, &ServiceStream::workFinished);
    // A window closed before the filter was installed sends no further close event, so its state
    // is asked once here.
    if (window->ClosedByUser())
        stopClosed();
}

ServiceStream::~ServiceStream() = default;   // a Work still reading is let go

void ServiceStream::stopClosed()
{
    m_work->cancel();
    finish(StreamEnd::ClosedByUser);
}

void ServiceStream::stopDisconnected()
{
    if (m_end || !m_window)
        return;
    // Lines already read still appear above the disconnect message. This call may itself end the
    // stream, hence the second test of m_end.
    takeLines();
    if (m_end)
        return;
    m_work->cancel();
    m_window->lines().Add(QString());
    m_window->lines().Add(QStringLiteral("Disconnected from the server: the output ends here."));
    finish(StreamEnd::Disconnected);
}

void ServiceStream::takeLines()
{
    if (m_end || !m_window)
        return;
    if (m_window->ClosedByUser()) {
        // Nothing more after a close, as promised by the end line.
        stopClosed();
        return;
    }
    std::vector<std::string> lines;
    bool endOfOutput;
    {
        std::lock_guard lock(m_buffer->mutex);
        // The swap empties the buffer in one short step, and the slow adding to the window happens
        // without the lock. The end flag is read under the same lock, so if it is set, these are
        // the last lines.
        lines.swap(m_buffer->lines);
        endOfOutput = m_buffer->endOfOutput;
    }
    for (const std::string& line : lines)
        m_window->lines().Add(windowLine(line));
    if (endOfOutput) {
        // The empty line with which the service has always reported its end.
        m_window->lines().Add(QString());
        // finish() scrolls by itself, so only the other branch has to.
        finish(StreamEnd::OutputEnded);
    } else if (!lines.empty()) {
        m_window->scrollToLastLines();
    }
}

void ServiceStream::workFinished()
{
    // What was read before a failure is shown first. If the output had ended properly, this call
    // finishes the stream and the rest is skipped.
    takeLines();
    if (m_end)
        return;
    const std::exception_ptr failure = m_work->failure();
    if (!failure)
        return;
    // Set before the callback, so that signals arriving while it shows a message find the stream
    // ended. finish() is not used, so a failure writes no "Service ended" line.
    m_end = StreamEnd::Failed;
    m_pause.reset();
    try {
        // Rethrown to recover its type; other standard exceptions are wrapped as an fb::Error with
        // code 0, so the callback handles one type only.
        std::rethrow_exception(failure);
    } catch (const fb::Error& e) {
        if (m_onFailure)
            m_onFailure(e);
    } catch (const std::exception& e) {
        if (m_onFailure)
            m_onFailure(fb::Error(0, e.what()));
    }
    emit ended(StreamEnd::Failed);
}

bool ServiceStream::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_end) {
        // Handled once the window has seen the close itself: it may still refuse it.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_end && m_window && m_window->ClosedByUser())
                stopClosed();
        }, Qt::QueuedConnection);
    }
    // The event is only observed: the window still receives it.
    return false;
}

// Needs a live window, which the callers have tested or just used. The signal comes last, when the
// closing line is written and polling is released.
void ServiceStream::finish(StreamEnd how)
{
    m_end = how;
    m_window->lines().Add(QStringLiteral("Service ended at - ") + serviceTimestamp());
    m_window->scrollToLastLines();
    m_pause.reset();
    emit ended(how);
}

// Puts the code on the first line and the server's text, read as UTF-8, below it.
void showServiceError(const fb::Error& error, QWidget* parent)
{
    platform::showMessage(platform::MsgKind::Error,
                          QStringLiteral("Errorcode :") + QString::number(error.code()) + QStringLiteral("\r\n")
                              + QString::fromUtf8(error.what()),
                          platform::Ok, parent);
}

} // namespace actions
