/*
 * Holds the calling code until a Work ends or is cancelled, while a nested event loop keeps
 * painting and timers going. Each waitFor enters itself in a shared list and installs an event
 * filter on the application. Its loop wakes when the Work finishes, the dialog falls due or a
 * cancel comes, and the Work's state then decides whether to go on. Windows closed meanwhile are
 * collected and closed after the last wait has left.
 */
#include "platform/Wait.h"

#include "platform/BusyCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace platform {

namespace {

// The waits in progress on the window's thread, innermost last.
struct ActiveWait {
    Work* work;
    QEventLoop* loop;
};
std::vector<ActiveWait> g_waits;
// Windows whose close came during a wait: closed once the last wait is over.
std::vector<QPointer<QWidget>> g_pendingCloses;

void cancel(const ActiveWait& wait)
{
    // The Work is marked before the loop is woken: quit alone would only make waitFor look at the
    // Work again and re-enter exec. A Work that has already finished stays unmarked, so its result
    // counts.
    wait.work->cancel();
    wait.loop->quit();
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// True when `window` is the window of `widget` or one of that window's owners.
bool ownsOrIs(const QWidget* window, const QWidget* widget)
{
    // A null widget gives false, so a wait without a parent, or whose parent is gone, postpones no
    // close.
    for (const QWidget* w = widget ? widget->window() : nullptr; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window)
            return true;
    return false;
}

// While a wait runs: input for the program's windows other than the progress dialog is
// not acted on (Escape cancels the wait), and closing the window the wait belongs to, or
// a window that owns it, cancels every wait and is carried out afterwards.
class WaitFilter : public QObject {
public:
    WaitFilter(const ActiveWait& wait, QWidget* parent) : m_wait(wait), m_parent(parent) {}
    void setDialog(QWidget* dialog) { m_dialog = dialog; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (event->type() == QEvent::Close) {
            if (!widget->isWindow() || widget == m_dialog || !ownsOrIs(widget, m_parent))
                return false;
            // The waitFor that belongs to this window is still on the stack, so the window stays
            // until the cancel has let it unwind.
            event->ignore();
            g_pendingCloses.push_back(widget);
            cancelAllWaits();
            return true;
        }
        if (!isUserInput(event->type()))
            return false;
        // Qt asks the filter installed last first, so with nested waits Escape cancels only the
        // innermost.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel(m_wait);
            return true;
        }
        return !(m_dialog && widget->window() == m_dialog);
    }

private:
    ActiveWait m_wait;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_dialog;
};

QString progressLabel(const WaitShow& show, const Work& work, const QElapsedTimer& clock)
{
    return show.what + QLatin1Char('\n') + work.progress() + QLatin1Char('\n') + elapsedText(clock.elapsed());
}

void closePendingWindows()
{
    // Taking the list over leaves it empty for later waits. The calls are queued so that each
    // close runs from the event loop, after waitFor has returned or thrown.
    std::vector<QPointer<QWidget>> windows;
    windows.swap(g_pendingCloses);
    for (const QPointer<QWidget>& window : windows)
        if (window)
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

} // namespace

QString elapsedText(qint64 milliseconds)
{
    // Whole seconds, rounded down: 59,999 ms gives "59 s", 60,000 ms gives "1 min 00 s".
    const qint64 seconds = milliseconds / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void cancelAllWaits()
{
    for (auto it = g_waits.rbegin(); it != g_waits.rend(); ++it)
        cancel(*it);
}

void waitFor(Work& work, const WaitShow& show)
{
    detail::waitFor(work, show);
}

bool waiting()
{
    return !g_waits.empty();
}

namespace detail {

void waitFor(Work& work, const WaitShow& show)
{
    QEventLoop loop;
    const ActiveWait active{&work, &loop};
    g_waits.push_back(active);
    // Runs on a return and on a throw alike. Nested waits leave in reverse order, so the last
    // entry is this wait's own. Declared before the filter and the dialog, it is destroyed after
    // them.
    struct Leave {
        ~Leave()
        {
            g_waits.pop_back();
            if (g_waits.empty())
                closePendingWindows();
        }
    } leave;
    QObject::connect(&work, &Work::finished, &loop, &QEventLoop::quit);

    WaitFilter filter(active, show.parent);
    qApp->installEventFilter(&filter);
    QElapsedTimer clock;
    clock.start();
    std::optional<BusyCursor> busy(std::in_place);
    bool showDue = false;
    QTimer showTimer;
    showTimer.setSingleShot(true);
    // Only sets the flag and ends exec; the next pass of the loop below builds the dialog, unless
    // the Work has ended by then.
    QObject::connect(&showTimer, &QTimer::timeout, &loop, [&] {
        showDue = true;
        loop.quit();
    });
    showTimer.start(show.showAfterMs);
    std::unique_ptr<QProgressDialog> dialog;
    QTimer tick;
    bool ending = false;

    while (!work.isFinished() && !work.cancelRequested()) {
        if (!dialog && showDue) {
            busy.reset();
            dialog = std::make_unique<QProgressDialog>(show.parent, Qt::Dialog | Qt::WindowTitleHint
                                                                        | Qt::WindowCloseButtonHint
                                                                        | Qt::CustomizeWindowHint);
            dialog->setObjectName(QStringLiteral("WaitDialog"));
            dialog->setWindowTitle(QStringLiteral("Vigilo"));
            dialog->setWindowModality(Qt::NonModal);   // the filter keeps input away from the rest
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            // Equal bounds make Qt show a busy bar, as no total is known.
            dialog->setRange(0, 0);
            dialog->setMinimumDuration(0);
            dialog->setCancelButtonText(QStringLiteral("Cancel"));
            dialog->setMinimumWidth(360);
            dialog->setLabelText(progressLabel(show, work, clock));
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] { cancel(active); });
            auto update = [&] { dialog->setLabelText(progressLabel(show, work, clock)); };
            QObject::connect(&work, &Work::progressed, dialog.get(), update);
            QObject::connect(&tick, &QTimer::timeout, dialog.get(), update);
            tick.start(250);
            filter.setDialog(dialog.get());
            dialog->show();
        }
        // Cancel needs clicks, so once the dialog is up input is processed and the filter swallows
        // what is meant for other windows; before that it stays queued.
        if (loop.exec(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) == -1) {
            // The application is ending: no event loop runs any more.
            ending = true;
            break;
        }
    }
    if (ending)
        work.cancel();
    // Checked before the failure, since a cancelled Work may still be running and have none yet.
    // If the Work finished before the cancel, its result or exception goes to the caller.
    if (work.cancelRequested())
        throw Cancelled();
    if (const std::exception_ptr failure = work.failure())
        std::rethrow_exception(failure);
}

} // namespace detail

} // namespace platform
