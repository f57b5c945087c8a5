/*
 * Runs a maintenance job on a thread of its own and shows its output, progress and result in a
 * text window. The job reports to WorkObserver, which stores everything in Shared under a mutex
 * and notifies; take then moves it to the window on the window's thread. A stop travels the other
 * way, as a flag in Shared that the job must ask for. finish drains what is left, writes the
 * result and releases the polling pause. Shared is held jointly by both sides, so a job can
 * outlast its MaintenanceRun.
 */
#include "actions/MaintenanceRun.h"

#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "platform/Work.h"
#include "textview/IBVerboseFrm.h"

#include <QDateTime>
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <mutex>
#include <vector>

namespace actions {

maintenance::Server maintenanceServer(const ActionContext& context)
{
    return maintenance::Server{context.protocol, context.serverName, context.login};
}

QString attachmentsText(std::optional<int> attachments)
{
    if (!attachments)
        return QStringLiteral("Not known");
    if (*attachments == 0)
        return QStringLiteral("No other attachments now");
    return *attachments == 1 ? QStringLiteral("1 other attachment now")
                             : QStringLiteral("%1 other attachments now").arg(*attachments);
}

// What the run's Work hands over to the window's thread.
struct MaintenanceRun::Shared {
    // Guards lines, progress, stoppable and summary, which both threads use. The stop flag is
    // atomic and is read without the lock.
    std::mutex mutex;
    std::vector<QString> lines;   // not yet taken
    std::string progress;
    bool stoppable = true;
    std::string summary;
    std::atomic<bool> stop{false};
};

namespace {

// The observer of the run, on the Work's thread.
class WorkObserver : public maintenance::Observer {
public:
    // Holds its own share of Shared, so the data stays alive when the MaintenanceRun is destroyed
    // during the job. The control is only a reference: the observer must not outlive the Work
    // function it is created in.
    WorkObserver(std::shared_ptr<MaintenanceRun::Shared> shared, platform::WorkControl& control)
        : m_shared(std::move(shared)), m_control(control)
    {
    }
    void serviceLines(const std::vector<std::string>& lines) override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            for (const std::string& line : lines)
                m_shared->lines.push_back(windowLine(line));
        }
        // Called after the inner block has released the mutex, so the thread that reacts by
        // calling take does not have to wait for this one. The other methods keep the same order.
        m_control.notify();
    }
    void step(const std::string& text) override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->lines.push_back(QString::fromStdString(text));
        }
        m_control.notify();
    }
    void progress(const std::string& text) override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            // Replaces the former text where lines are queued: if several arrive before the next
            // take, only the newest is shown.
            m_shared->progress = text;
        }
        m_control.notify();
    }
    // Either source is enough: the flag set by MaintenanceRun::stop or a cancel of the Work
    // itself. The job stops only when it asks here.
    bool stopRequested() override { return m_shared->stop || m_control.cancelRequested(); }
    void stoppable(bool can) override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stoppable = can;
        }
        m_control.notify();
    }

private:
    std::shared_ptr<MaintenanceRun::Shared> m_shared;
    platform::WorkControl& m_control;
};

} // namespace

// Writes the window's heading and builds the bar before the Work is created, so the heading comes
// before any line of the job. The object is a child of the window and is destroyed with it at the
// latest.
MaintenanceRun::MaintenanceRun(TfrmVerbose* window, const QString& title, const QString& what,
                               PollingControl* polling, Run run, std::function<void(const QString&)> onFailure)
    : QObject(window), m_window(window), m_what(what), m_shared(std::make_shared<Shared>()),
      m_onFailure(std::move(onFailure)), m_startedMs(QDateTime::currentMSecsSinceEpoch())
{
    // The pause lasts until finish resets it, or until this object is destroyed if that comes
    // first.
    if (polling)
        m_pause.emplace(*polling);
    window->lines().Add(title);
    window->lines().Add(QStringLiteral("Service started at - ") + serviceTimestamp());
    window->lines().Add(QStringLiteral(" "));

    m_bar = new QToolBar(QStringLiteral("Progress"), window);
    m_bar->setObjectName(QStringLiteral("MaintenanceBar"));
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    m_label = new QLabel(m_bar);
    m_label->setObjectName(QStringLiteral("MaintenanceProgress"));
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setContentsMargins(4, 2, 4, 2);
    m_stop = new QPushButton(QStringLiteral("Stop"), m_bar);
    m_stop->setObjectName(QStringLiteral("MaintenanceStop"));
    m_bar->addWidget(m_label);
    m_stopAction = m_bar->addWidget(m_stop);
    window->addToolBar(Qt::BottomToolBarArea, m_bar);
    connect(m_stop, &QPushButton::clicked, this, &MaintenanceRun::stop);
    // Lets eventFilter see the window's Close event before the window handles it.
    window->installEventFilter(this);

    auto* clock = new QTimer(this);
    // Ticks once a second so that the elapsed time advances even while the job reports nothing;
    // the first tick after the end stops the timer.
    connect(clock, &QTimer::timeout, this, [this, clock] {
        if (m_ended)
            clock->stop();
        else
            updateLabel();
    });
    clock->start(1000);
    updateLabel();

    // The lambda captures Shared and the job but not this, because the job may still be running
    // when this object is gone. A capture of this would then point to freed memory.
    m_work = std::make_unique<platform::Work>(
        [shared = m_shared, run = std::move(run)](platform::WorkControl& control) {
            WorkObserver observer(shared, control);
            std::string summary = run(observer);
            // The summary is stored before the function returns, so it is in place when finish
            // reads it.
            std::lock_guard lock(shared->mutex);
            shared->summary = std::move(summary);
        });
    connect(m_work.get(), &platform::Work::progressed, this, &MaintenanceRun::take);
    connect(m_work.get(), &platform::Work::finished, this, &MaintenanceRun::finish);
}

MaintenanceRun::~MaintenanceRun() = default;   // a run still going is let go: it ends in the background

bool MaintenanceRun::stopAsked() const { return m_shared->stop; }

// Only raises the flag and returns without waiting; the window keeps receiving lines until the job
// notices the flag and ends. A second call, or one after the end, does nothing.
void MaintenanceRun::stop()
{
    if (m_ended || m_shared->stop)
        return;
    m_shared->stop = true;
    m_stop->setEnabled(false);
    updateLabel();
}

void MaintenanceRun::stopDisconnected()
{
    if (m_ended)
        return;
    // Fetches what is pending first, so that the lines already received stand above the notice
    // about the disconnection.
    take();
    bool stoppable;
    {
        std::lock_guard lock(m_shared->mutex);
        stoppable = m_shared->stoppable;
    }
    if (m_window)
        m_window->lines().Add(
            stoppable ? QStringLiteral("Disconnected from the server: the %1 is stopped.").arg(m_what.toLower())
                      : QStringLiteral("Disconnected from the server: the %1 goes on on the server until it ends.")
                            .arg(m_what.toLower()));
    if (stoppable)
        stop();
}

// Puts the label together from its parts: with "Backup" as the name and "12 tables" as progress it
// reads "Backup: 12 tables", then a dash and the elapsed time, then "stopping…" once a stop was
// asked. After the end it leaves the label alone, because finish has put the result there.
void MaintenanceRun::updateLabel()
{
    if (m_ended)
        return;
    const QString elapsed = platform::elapsedText(QDateTime::currentMSecsSinceEpoch() - m_startedMs);
    QString text = m_what;
    if (!m_progress.isEmpty())
        text += QStringLiteral(": ") + m_progress;
    text += QStringLiteral(" \u2013 ") + elapsed;
    if (m_shared->stop)
        text += QStringLiteral(" \u2013 stopping\u2026");
    m_label->setText(text);
}

void MaintenanceRun::take()
{
    std::vector<QString> lines;
    bool stoppable;
    {
        std::lock_guard lock(m_shared->mutex);
        // Swapping empties the shared list in one short step, so the lock is not held during the
        // slower work on the window. It also ensures that no line is added twice.
        lines.swap(m_shared->lines);
        m_progress = QString::fromStdString(m_shared->progress);
        stoppable = m_shared->stoppable;
    }
    // With the window gone the lines just taken are dropped.
    if (!m_window)
        return;
    for (const QString& line : lines)
        m_window->lines().Add(line);
    if (!lines.empty())
        m_window->scrollToLastLines();
    if (!m_ended) {
        // A job may switch between stoppable and not stoppable several times, and the button
        // follows; once a stop was asked it stays disabled.
        m_stop->setEnabled(stoppable && !m_shared->stop);
        m_stop->setToolTip(stoppable ? QString()
                                     : QStringLiteral("The server finishes this step on its own once it has begun"));
        updateLabel();
    }
}

void MaintenanceRun::finish()
{
    // Must run before m_ended is set: the last lines have to stand above the result.
    take();
    m_ended = true;
    m_pause.reset();
    QString result;
    if (const std::exception_ptr failure = m_work->failure()) {
        m_failed = true;
        try {
            // Rethrowing is the way to reach the message inside an exception_ptr.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            result = QString::fromUtf8(e.what());
        }
    } else {
        std::lock_guard lock(m_shared->mutex);
        result = QString::fromStdString(m_shared->summary);
    }
    if (m_window) {
        m_window->lines().Add(QString());
        // Splitting an empty result still gives one empty element, so first() below is valid. Only
        // the first line gets the prefix: a failure of "a" and "b" on two lines is shown as
        // "Failed: a" and "b", and the label shows just "Failed: a".
        const QStringList resultLines = result.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < resultLines.size(); ++i)
            m_window->lines().Add(i == 0 && m_failed ? QStringLiteral("Failed: ") + resultLines[i] : resultLines[i]);
        m_window->lines().Add(QStringLiteral("Service ended at - ") + serviceTimestamp());
        m_window->scrollToLastLines();
        m_label->setText(m_failed ? QStringLiteral("Failed: ") + resultLines.first() : resultLines.first());
        // Hides the toolbar's action, since the toolbar controls the visibility of a widget placed
        // in it through that action.
        m_stopAction->setVisible(false);
    }
    // By now hasEnded and failed give their final answers and the polling pause is released, so
    // receivers may rely on both. onFailure follows and gets the message without the prefix.
    emit ended();
    if (m_failed && m_onFailure)
        m_onFailure(result);
}

// Returning false lets the window handle the event as usual. Returning true after ignoring the
// event swallows it, which keeps the window open. Once the run has ended the window closes without
// a question.
bool MaintenanceRun::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close || m_ended)
        return false;
    const bool canStop = m_stop->isEnabled();
    const QString question =
        canStop ? QStringLiteral("The %1 is still running. Stop it and close the window?").arg(m_what.toLower())
                : QStringLiteral("The %1 goes on on the server until it ends. Close the window all the same?")
                      .arg(m_what.toLower());
    if (!platform::confirm(question, m_window)) {
        event->ignore();
        return true;
    }
    // The run can end while the question is open; stop then returns at once, so the earlier answer
    // in canStop does no harm.
    if (canStop)
        stop();
    return false;
}

} // namespace actions
