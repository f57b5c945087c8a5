#pragma once

#include "actions/ActionContext.h"
#include "health/Sessions.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QTreeWidget;

namespace health { class SessionsModel; }
namespace platform { class Work; }

namespace actions {

// The attachments of one database, from monitoring snapshots: who is attached (the
// server's own and this window's own marked, a count per user), what each did since the
// snapshot before (page reads, writes and fetches, sequential, indexed and back-version
// reads), sortable by any column, with the transactions and statements of the selected
// one. Refreshes on demand and every N seconds (N set in the window and kept in the key
// store); each snapshot runs off the window's thread while the window stays usable, on an
// attachment of the window's own that goes to the snapshot's work and comes back with it.
// Ends the selected attachment or cancels its running statement after a confirmation.
// When the session it was opened in ends, its snapshots stop, its attachment ends and it
// closes. Deletes itself when closed.
class SessionsWindow : public QMainWindow {
    Q_OBJECT
public:
    // context: the connection (its owner is the window this one belongs to, its polling
    // control outlives this window); monitor and sessions: the first snapshot, taken on the
    // monitor.
    SessionsWindow(const ActionContext& context, const QString& databasePath, health::SessionMonitor monitor,
                   health::Sessions sessions);
    ~SessionsWindow() override;

    QAction* RefreshCmd;
    QAction* EndAttachmentCmd;
    QAction* CancelStatementCmd;
    QCheckBox* chkAutoRefresh;
    QSpinBox* spnInterval;           // seconds
    QLabel* lblNotice;               // a login that sees only its own attachments
    QLabel* lblUsers;                // the count per user
    QTableView* tblSessions;
    QLabel* lblSelected;             // which attachment the panes below show
    QTreeWidget* tvTransactions;
    QPlainTextEdit* edtStatements;
    QLabel* lblStatus;               // the snapshot's time, or what went wrong

    health::SessionsModel& model() { return *m_model; }
    QSortFilterProxyModel& sorted() { return *m_sorted; }
    // True while a snapshot is being taken.
    bool refreshing() const { return m_work != nullptr; }

    // Takes a snapshot off the window's thread; one asked for while another is taken
    // follows it.
    void RefreshCmdExecute();
    // Asks, then ends the selected attachment and refreshes.
    void EndAttachmentCmdExecute();
    // Asks, then cancels the selected attachment's running statement and refreshes.
    void CancelStatementCmdExecute();

    // The selected attachment, or nullptr.
    const health::Session* selectedSession() const;
    // Selects the row of an attachment; false when it is not shown.
    bool selectAttachment(int64_t attachmentId);

signals:
    // After each snapshot was shown, or its failure.
    void refreshed();

private:
    void buildWidgets();
    void showSessions(health::Sessions sessions);
    void showSelected();
    void refreshFinished();
    void scheduleNextRefresh();
    void intervalChanged(int seconds);
    // The session ended: no more snapshots, the monitor's attachment ends, the window closes.
    void sessionEnded();
    void releaseMonitor();

    struct Outcome;
    ActionContext m_context;   // owner: this window, for the waits
    QString m_databasePath;
    health::SessionsModel* m_model;
    QSortFilterProxyModel* m_sorted;
    std::optional<health::SessionMonitor> m_monitor;   // here while no snapshot is being taken
    std::unique_ptr<platform::Work> m_work;            // the snapshot being taken
    std::shared_ptr<Outcome> m_outcome;                // what it hands back
    bool m_refreshAgain = false;
    bool m_firstShown = false;
    QTimer m_timer;
};

// Takes a first snapshot of a database's attachments (off the window's thread, with the
// polling paused) and opens the sessions window on it. Errors leave for the error
// display; a cancelled snapshot opens nothing.
SessionsWindow* ShowSessions(const ActionContext& context, const QString& databasePath);

} // namespace actions
