#pragma once

#include "actions/ActionContext.h"
#include "maintenance/Server.h"
#include "monitor/PollingPause.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QPushButton;
class QToolBar;
class TfrmVerbose;
namespace platform { class Work; }

namespace actions {

// The server and login of a node action, for the maintenance runs.
maintenance::Server maintenanceServer(const ActionContext& context);

// "No other attachments now", "1 other attachment now", "3 other attachments now"; "Not
// known" when they could not be told.
QString attachmentsText(std::optional<int> attachments);

// A maintenance run (backup, restore, validation) streamed into a text window the caller
// created and showed. The window gets the title line, "Service started at - " and a spacer
// line, then the server's lines and the program's own steps as they come, and at the end an
// empty line, the run's summary (the file's size and the time taken, or what went wrong)
// and "Service ended at - ". A bar at the window's foot shows the progress (objects done so
// far, the time) and a Stop button while the run can stop.
//
// The run itself goes on a Work of its own and owns what it uses; the window stays usable
// meanwhile. Stop asks the run to stop (what that does is the run's: see maintenance::Observer).
// Closing the window while the run goes on asks first: Yes stops a run that can stop and lets
// the window close (the run ends in the background), No keeps it open. The stream holds a
// polling pause (when given one) until the run has ended. A failure is added to the window
// and handed to onFailure once, on the window's thread.
class MaintenanceRun : public QObject {
    Q_OBJECT
public:
    // Returns the summary line; throws fb::Error when the run failed.
    using Run = std::function<std::string(maintenance::Observer&)>;

    MaintenanceRun(TfrmVerbose* window, const QString& title, const QString& what, PollingControl* polling, Run run,
                   std::function<void(const QString&)> onFailure);
    ~MaintenanceRun() override;

    bool hasEnded() const { return m_ended; }
    bool failed() const { return m_failed; }
    bool stopAsked() const;
    // The bar's text and its Stop button (for tests and pictures).
    QLabel* progressLabel() const { return m_label; }
    QPushButton* stopButton() const { return m_stop; }

    // What Stop does: asks the run to stop.
    void stop();
    // The session the run belongs to ended: the window says so, and a run that can stop is
    // asked to (one that cannot goes on on the server until it ends, as the window says).
    void stopDisconnected();

    // What the run's thread hands over to the window's.
    struct Shared;

signals:
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void take();
    void finish();
    void updateLabel();

    QPointer<TfrmVerbose> m_window;
    QString m_what;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<platform::Work> m_work;
    std::optional<PollingPause> m_pause;
    std::function<void(const QString&)> m_onFailure;
    QToolBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_stop = nullptr;
    QAction* m_stopAction = nullptr;   // the button's place on the bar: hides it there
    qint64 m_startedMs = 0;
    QString m_progress;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace actions
