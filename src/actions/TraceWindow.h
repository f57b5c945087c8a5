#pragma once

#include "actions/ActionContext.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QToolBar;

namespace actions {

class TraceEventsModel;
class TraceGroupsModel;
class TraceRun;

// Traces the statements of one database that ran slower than a threshold: the newest events
// as they come (newest first, the last 10,000 kept, the dropped ones counted) and the
// statements grouped by text with their count, total, mean, maximum and 95th percentile
// times and page counts, sortable by every column and brought up to date every second.
// Double-clicking a group shows its whole text, its plan and its slowest run in a text window.
//
// Start runs a trace session off the window's thread (a TraceRun) while the window stays
// usable. Stop, closing the window and the program's end stop the session explicitly before
// the window goes; a stop that takes longer than usual shows the wait's progress dialog. A
// session that ended otherwise (the server went away, someone stopped it) is told in the
// window. When the session the window was opened in ends, its trace session stops and it
// closes. A login that is no administrator sees only its own attachments' statements: the
// window says so. Deletes itself when closed.
class TraceWindow : public QMainWindow {
    Q_OBJECT
public:
    // context: the connection (its owner is the window this one belongs to, its polling
    // control outlives this window).
    TraceWindow(const ActionContext& context, const QString& databasePath);
    ~TraceWindow() override;

    QSpinBox* spnThreshold;        // ms
    QCheckBox* chkPlans;
    QCheckBox* chkParameters;
    QAction* StartCmd;
    QAction* StopCmd;
    QToolBar* tools;
    QLabel* lblNotice;             // a login that sees only its own attachments' statements
    QLabel* lblProblem;            // how a session ended that was not stopped here, the server's notices
    QLabel* lblEvents;             // the list's caption: how many are shown and dropped
    QTableView* tblEvents;
    QLabel* lblGroups;
    QTableView* tblGroups;
    QLabel* lblStatus;

    TraceEventsModel& events() { return *m_events; }
    TraceGroupsModel& groups() { return *m_groups; }
    QSortFilterProxyModel& sortedGroups() { return *m_sortedGroups; }
    // The run of the last Start, or nullptr before the first.
    const TraceRun* run() const { return m_run.get(); }
    bool tracing() const;

    // Starts a session with the threshold and the choices as they are set.
    void StartCmdExecute();
    // Asks the session to stop; ended() follows.
    void StopCmdExecute();
    // Shows the whole text, the plan and the slowest run of a group of the sorted table in a
    // text window.
    void showGroupDetails(const QModelIndex& sortedIndex);

signals:
    void started();
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgets();
    void runStarted();
    void takeEvents();
    void runEnded();
    void refreshGroups();
    void showState();
    void showEventsCaption();

    ActionContext m_context;   // owner: this window, for the waits
    QString m_databasePath;
    TraceEventsModel* m_events;
    TraceGroupsModel* m_groups;
    QSortFilterProxyModel* m_sortedGroups;
    std::unique_ptr<TraceRun> m_run;
    QTimer m_everySecond;
    qint64 m_startedMs = 0;
    qint64 m_endedMs = 0;
    QStringList m_notices;     // the server's, of this run
};

// Opens the trace window of a database (it starts nothing until Start).
TraceWindow* ShowTrace(const ActionContext& context, const QString& databasePath);

} // namespace actions
