/*
 * Shows a database's attachments in a table and renews them from snapshots taken by background
 * work. The health::SessionMonitor is handed over rather than shared: RefreshCmdExecute moves it
 * from m_monitor into the work, the work returns it through an Outcome, and refreshFinished takes
 * it back, so m_monitor is empty during a snapshot. From there the sessions pass through
 * showSessions into the model and through showSelected into the panes and commands. A set m_work
 * means a snapshot is under way; requests made meanwhile are folded into m_refreshAgain, and the
 * single-shot timer is armed again once the result is handled. sessionEnded and the destructor
 * both end this cycle through releaseMonitor.
 */
#include "actions/SessionsWindow.h"

#include "actions/DatabaseWork.h"
#include "fb/Error.h"
#include "health/HealthSettings.h"
#include "health/HealthTexts.h"
#include "health/SessionsModel.h"
#include "health/SessionsTexts.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "platform/Work.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

namespace actions {

namespace {

// Called on the window's thread while a work is being set up, so the work captures the result and
// never reads the context itself.
health::ServerLogin serverLogin(const ActionContext& context)
{
    return {context.protocol, context.serverName, context.login};
}

} // namespace

// What a snapshot's work hands back: the monitor (unless it failed) and the sessions or
// the failure's message.
struct SessionsWindow::Outcome {
    // Empty after a failure, which makes the next snapshot open a new monitor.
    std::optional<health::SessionMonitor> monitor;
    // refreshFinished takes a value here as success; when it is empty, failure is what gets shown.
    std::optional<health::Sessions> sessions;
    QString failure;
};

SessionsWindow::SessionsWindow(const ActionContext& context, const QString& databasePath,
                               health::SessionMonitor monitor, health::Sessions sessions)
    : QMainWindow(context.owner, Qt::Window), m_context(context), m_databasePath(databasePath),
      m_monitor(std::move(monitor))
{
    // The window given in context is already the Qt parent; from here on, waits and questions
    // started through m_context belong to this window.
    m_context.owner = this;
    setObjectName(QStringLiteral("SessionsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sessions - %1").arg(databaseDisplayName(databasePath)));
    setWindowIcon(pictures::treeIcon(monitor::PicUsers));
    buildWidgets();
    resize(1120, 660);

    // Starts at the default so that the spin box gets a usable value even when the load throws
    // before assigning.
    int seconds = health::DefaultRefreshSeconds;
    platform::guarded([&] { seconds = health::loadSessionsRefreshSeconds(); });
    // Set before valueChanged is connected below, so that showing the stored interval does not
    // write it back to the settings.
    spnInterval->setValue(seconds);
    // One shot per snapshot: the next wait begins when a result has been handled, so a slow server
    // does not pile up timeouts.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, platform::slot(this, &SessionsWindow::RefreshCmdExecute));
    connect(RefreshCmd, &QAction::triggered, this, platform::slot(this, &SessionsWindow::RefreshCmdExecute));
    connect(EndAttachmentCmd, &QAction::triggered, this, platform::slot(this, &SessionsWindow::EndAttachmentCmdExecute));
    connect(CancelStatementCmd, &QAction::triggered, this,
            platform::slot(this, &SessionsWindow::CancelStatementCmdExecute));
    // Switching on during a snapshot arms nothing here, because refreshFinished schedules the next
    // one when it sees the box checked.
    connect(chkAutoRefresh, &QCheckBox::toggled, this, [this](bool on) {
        spnInterval->setEnabled(on);
        if (!on)
            m_timer.stop();
        else if (!refreshing())
            scheduleNextRefresh();
    });
    connect(spnInterval, &QSpinBox::valueChanged, this, [this](int s) { intervalChanged(s); });
    connect(tblSessions->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelected(); });

    showSessions(std::move(sessions));
    scheduleNextRefresh();
    whenSessionEnds(m_context, this, [this] { sessionEnded(); });
}

SessionsWindow::~SessionsWindow()
{
    releaseMonitor();
}

// Can run twice, first from sessionEnded and then from the destructor: the second call finds the
// pointers and m_monitor empty and does nothing.
void SessionsWindow::releaseMonitor()
{
    // A finished snapshot not yet taken back: its monitor goes with the one kept here.
    if (m_work && m_work->isFinished() && m_outcome && m_outcome->monitor)
        m_monitor = std::exchange(m_outcome->monitor, std::nullopt);
    m_work.reset();   // a snapshot still being taken is cancelled and let go
    // Drops only the window's reference. The work's function holds its own, so an unfinished
    // snapshot can still write its result.
    m_outcome.reset();
    // The monitor's attachment ends without a round trip on the window's thread.
    if (m_monitor)
        platform::letGo([monitor = std::exchange(m_monitor, std::nullopt)]() mutable { monitor.reset(); });
}

// Stops the sources of new snapshots before giving up the monitor, and closes last.
// WA_DeleteOnClose defers the deletion to the event loop, so the members stay valid until this
// method returns.
void SessionsWindow::sessionEnded()
{
    m_timer.stop();
    m_refreshAgain = false;
    releaseMonitor();
    for (QAction* command : {RefreshCmd, EndAttachmentCmd, CancelStatementCmd})
        command->setEnabled(false);
    chkAutoRefresh->setEnabled(false);
    spnInterval->setEnabled(false);
    lblStatus->setText(QStringLiteral("Disconnected from the server."));
    close();
}

// The actions are created first because the tool bar and the table's context menu share them.
// Nothing is connected here; the constructor does that once all the widgets exist.
void SessionsWindow::buildWidgets()
{
    RefreshCmd = new QAction(QStringLiteral("&Refresh"), this);
    RefreshCmd->setObjectName(QStringLiteral("RefreshCmd"));
    RefreshCmd->setShortcut(QKeySequence::Refresh);
    RefreshCmd->setToolTip(QStringLiteral("Take a new snapshot now (F5)"));
    EndAttachmentCmd = new QAction(QStringLiteral("&End attachment\u2026"), this);
    EndAttachmentCmd->setObjectName(QStringLiteral("EndAttachmentCmd"));
    CancelStatementCmd = new QAction(QStringLiteral("&Cancel statement\u2026"), this);
    CancelStatementCmd->setObjectName(QStringLiteral("CancelStatementCmd"));

    chkAutoRefresh = new QCheckBox(QStringLiteral("Refresh &every"), this);
    chkAutoRefresh->setObjectName(QStringLiteral("chkAutoRefresh"));
    chkAutoRefresh->setChecked(true);
    spnInterval = new QSpinBox(this);
    spnInterval->setObjectName(QStringLiteral("spnInterval"));
    // The lower bound of 1 keeps the timer from being started with 0 ms, which would request
    // snapshots without a pause.
    spnInterval->setRange(1, health::MaxRefreshSeconds);
    spnInterval->setSuffix(QStringLiteral(" s"));
    spnInterval->setAccessibleName(QStringLiteral("Refresh interval"));
    spnInterval->setToolTip(QStringLiteral("Seconds between two snapshots, kept for the next sessions windows"));

    auto* tools = addToolBar(QStringLiteral("Sessions"));
    tools->setObjectName(QStringLiteral("SessionsToolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(RefreshCmd);
    tools->addSeparator();
    tools->addWidget(chkAutoRefresh);
    tools->addWidget(spnInterval);
    tools->addSeparator();
    tools->addAction(EndAttachmentCmd);
    tools->addAction(CancelStatementCmd);

    auto* central = new QWidget(this);
    lblNotice = new QLabel(central);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setWordWrap(true);
    lblNotice->setMargin(6);
    lblNotice->setAutoFillBackground(true);
    QPalette notice = lblNotice->palette();
    // Background and text colour are set together, so the notice stays readable whatever text
    // colour the desktop theme uses.
    notice.setColor(QPalette::Window, health::levelColor(health::Level::Warning));
    notice.setColor(QPalette::WindowText, Qt::black);
    lblNotice->setPalette(notice);
    lblNotice->hide();
    lblUsers = new QLabel(central);
    lblUsers->setObjectName(QStringLiteral("lblUsers"));
    lblUsers->setWordWrap(true);
    lblUsers->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_model = new health::SessionsModel(this);
    // Sorting happens in this proxy, so a row number of the view is not one of m_model. Convert
    // with mapFromSource, or look the attachment up by its id.
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(health::SessionsModel::SortRole);
    tblSessions = new QTableView(central);
    tblSessions->setObjectName(QStringLiteral("tblSessions"));
    tblSessions->setModel(m_sorted);
    tblSessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblSessions->setSelectionMode(QAbstractItemView::SingleSelection);
    tblSessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSessions->setAlternatingRowColors(true);
    tblSessions->setWordWrap(false);
    tblSessions->verticalHeader()->hide();
    tblSessions->verticalHeader()->setDefaultSectionSize(tblSessions->fontMetrics().height() + 6);
    tblSessions->setSortingEnabled(true);
    tblSessions->sortByColumn(health::SessionsModel::ColId, Qt::AscendingOrder);
    tblSessions->setTextElideMode(Qt::ElideMiddle);   // long process paths keep their file name
    // Who the attachment is and what it did come first; how it is connected and what limits
    // it (servers from 4.0 on), where from and since when after.
    using M = health::SessionsModel;
    // Display order only: the sections are moved in the header, while the logical column numbers
    // used for sorting, hiding and widths stay those of the model.
    const int order[] = {M::ColId,           M::ColUser,        M::ColKind,          M::ColProcess,
                         M::ColPid,          M::ColPageReads,   M::ColPageWrites,    M::ColPageFetches,
                         M::ColSequentialReads, M::ColIndexedReads, M::ColBackVersionReads, M::ColTransactions,
                         M::ColStatements,   M::ColWireEncryption, M::ColWireCompression, M::ColIdleTimeout,
                         M::ColIdleEndsIn,   M::ColStatementTimeout, M::ColParallelWorkers, M::ColTimeZone,
                         M::ColAddress,      M::ColRole,        M::ColAttached};
    // Catches a column added to the model but not listed above. It compares counts only, so a
    // column listed twice in place of another would still compile.
    static_assert(std::size(order) == M::ColumnCount);
    // The loop below fills positions from left to right. Each column is fetched from its current
    // place at or right of the target, so those already placed do not move: once ColId is at 0,
    // ColUser goes to 1 and pushes only later columns along.
    QHeaderView* header = tblSessions->horizontalHeader();
    for (int visual = 0; visual < M::ColumnCount; ++visual)
        header->moveSection(header->visualIndex(order[visual]), visual);
    // With this policy the context menu consists of the actions added to the table, enabled or
    // disabled just as they are in the tool bar.
    tblSessions->setContextMenuPolicy(Qt::ActionsContextMenu);
    tblSessions->addAction(EndAttachmentCmd);
    tblSessions->addAction(CancelStatementCmd);

    lblSelected = new QLabel(central);
    lblSelected->setObjectName(QStringLiteral("lblSelected"));
    tvTransactions = new QTreeWidget(central);
    tvTransactions->setObjectName(QStringLiteral("tvTransactions"));
    tvTransactions->setRootIsDecorated(false);
    tvTransactions->setHeaderLabels(health::transactionHeaders());
    tvTransactions->setSelectionMode(QAbstractItemView::NoSelection);
    edtStatements = new QPlainTextEdit(central);
    edtStatements->setObjectName(QStringLiteral("edtStatements"));
    edtStatements->setReadOnly(true);
    edtStatements->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtStatements->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edtStatements->setPlaceholderText(QStringLiteral("No statement running or with a cursor open"));

    // The transactions of an attachment are few: a few rows high, the statements below them.
    tvTransactions->setFixedHeight(tvTransactions->header()->sizeHint().height()
                                   + 4 * (tvTransactions->fontMetrics().height() + 4) + 2 * tvTransactions->frameWidth());
    auto* lower = new QWidget(central);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(lblSelected);
    lowerLayout->addWidget(tvTransactions);
    lowerLayout->addWidget(edtStatements, 1);
    auto* parts = new QSplitter(Qt::Vertical, central);
    parts->addWidget(tblSessions);
    parts->addWidget(lower);
    parts->setStretchFactor(0, 3);
    parts->setStretchFactor(1, 2);
    parts->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(central);
    layout->addWidget(lblNotice);
    layout->addWidget(lblUsers);
    layout->addWidget(parts, 1);
    setCentralWidget(central);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(lblStatus, 1);
}

// The result points into the model's data, so use it before the next setSessions and do not keep
// it across anything that runs the event loop, such as a question.
const health::Session* SessionsWindow::selectedSession() const
{
    const QModelIndexList rows = tblSessions->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // Goes by attachment id instead of row number, because the view's row is a position in the
    // sorted order.
    const int row = m_model->rowOf(rows.first().data(health::SessionsModel::AttachmentIdRole).toLongLong());
    return row < 0 ? nullptr : &m_model->sessionAt(row);
}

// The change of selection reaches showSelected through the selection model's signal, so the panes
// follow without a further call.
bool SessionsWindow::selectAttachment(int64_t attachmentId)
{
    const int row = m_model->rowOf(attachmentId);
    if (row < 0)
        return false;
    // The model's row has to be mapped: an attachment in model row 0 may stand in view row 5 under
    // the current sorting.
    const QModelIndex at = m_sorted->mapFromSource(m_model->index(row, 0));
    tblSessions->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

// Swaps in a new snapshot while keeping the user's place: the selected attachment, the current
// column and the scroll position are noted first and restored afterwards.
void SessionsWindow::showSessions(health::Sessions sessions)
{
    const health::Session* before = selectedSession();
    // The id is copied out because the pointer before refers to sessions that setSessions is about
    // to replace.
    const std::optional<int64_t> selected = before ? std::optional<int64_t>(before->attachment.id) : std::nullopt;
    const int scrolled = tblSessions->verticalScrollBar()->value();
    const int column = tblSessions->currentIndex().isValid() ? tblSessions->currentIndex().column() : 0;

    {
        // Keeps selectionChanged from running showSelected in the middle of the swap; the call at
        // the end of this method updates the panes once, with everything in place.
        const QSignalBlocker quiet(tblSessions->selectionModel());
        m_model->setSessions(std::move(sessions));
        // An attachment that has gone yields a negative row and is not selected again.
        if (selected && m_model->rowOf(*selected) >= 0) {
            const QModelIndex at = m_sorted->mapFromSource(m_model->index(m_model->rowOf(*selected), column));
            tblSessions->selectionModel()->setCurrentIndex(
                at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    // The columns of what the server has: an older server's sessions show no empty ones.
    for (int c = 0; c < health::SessionsModel::ColumnCount; ++c)
        tblSessions->setColumnHidden(c, !m_model->hasColumn(c));
    // Restored after the rows have changed. The scroll bar limits the value to its range, so a
    // shorter list simply ends up at its last position.
    tblSessions->verticalScrollBar()->setValue(scrolled);
    // Widths are fitted for the first snapshot only; later ones would otherwise undo what the user
    // has set.
    if (!m_firstShown) {
        m_firstShown = true;
        tblSessions->resizeColumnsToContents();
        // Caps a fitted column at about 24 average characters: at 7 pixels each that is 168, so a
        // column of 300 shrinks to 168 and one of 90 stays as it is.
        const int widest = tblSessions->fontMetrics().averageCharWidth() * 24;
        for (int c = 0; c < health::SessionsModel::ColumnCount; ++c)
            tblSessions->setColumnWidth(c, std::min(tblSessions->columnWidth(c), widest));
    }

    // Read back from the model, since the parameter was moved from above.
    const health::Sessions& r = m_model->sessions();
    const QString notice = health::limitedNotice(r);
    lblNotice->setText(notice);
    lblNotice->setVisible(!notice.isEmpty());
    lblUsers->setText(health::usersSummary(r));
    // Removes the red that a failed snapshot may have left on the status line.
    lblStatus->setStyleSheet(QString());
    lblStatus->setText(health::snapshotStatus(r, QLocale()));
    showSelected();
}

// Runs on a change of selection and after each snapshot shown, so it compares before it writes:
// unchanged panes are not rebuilt under the user's eyes. With nothing selected, s is null and both
// panes become empty.
void SessionsWindow::showSelected()
{
    const health::Session* s = selectedSession();
    lblSelected->setText(health::sessionCaption(s));

    std::vector<QStringList> rows;
    if (s)
        rows = health::transactionRows(m_model->sessions(), *s, QLocale());
    // A different number of rows settles it at once; otherwise the cells are compared until the
    // first difference. Two items against three new rows means a rebuild without reading any text.
    bool same = tvTransactions->topLevelItemCount() == static_cast<int>(rows.size());
    for (int i = 0; same && i < tvTransactions->topLevelItemCount(); ++i)
        for (int c = 0; same && c < rows[static_cast<size_t>(i)].size(); ++c)
            same = tvTransactions->topLevelItem(i)->text(c) == rows[static_cast<size_t>(i)][c];
    if (!same) {
        tvTransactions->clear();
        for (const QStringList& row : rows)
            tvTransactions->addTopLevelItem(new QTreeWidgetItem(row));
        for (int c = 0; c < tvTransactions->columnCount(); ++c)
            tvTransactions->resizeColumnToContents(c);
    }
    // Unchanged text stays as it is, with what the user selected in it.
    const QString statements = s ? health::statementsText(m_model->sessions().snapshot, s->statements) : QString();
    if (edtStatements->toPlainText() != statements)
        edtStatements->setPlainText(statements);

    // A window whose session ended offers nothing on the server.
    const bool connected = !m_context.sessionEnded();
    // s may be null here. It is dereferenced below only when the state is enabled, so
    // endCommandState must report disabled for a null session; the same goes for
    // cancelCommandState.
    const health::CommandState end = health::endCommandState(s);
    EndAttachmentCmd->setEnabled(end.enabled && connected);
    EndAttachmentCmd->setToolTip(end.enabled ? QStringLiteral("End attachment %1 after a confirmation").arg(s->attachment.id)
                                             : end.reason);
    const health::CommandState cancel = health::cancelCommandState(s);
    CancelStatementCmd->setEnabled(cancel.enabled && connected);
    CancelStatementCmd->setToolTip(cancel.enabled
                                       ? QStringLiteral("Cancel the statement attachment %1 runs, after a confirmation")
                                             .arg(s->attachment.id)
                                       : cancel.reason);
}

// Starts a snapshot and returns at once; the result arrives in refreshFinished. The timer, the F5
// action and both commands below come through here.
void SessionsWindow::RefreshCmdExecute()
{
    if (m_context.sessionEnded())
        return;
    if (m_work) {
        // A flag, not a counter: three requests during one snapshot lead to a single further one,
        // which begins after all of them.
        m_refreshAgain = true;
        return;
    }
    // A manual refresh replaces the one being waited for; otherwise the timer could fire during
    // this snapshot and queue another.
    m_timer.stop();
    // Shared by the window and the work, so either may let go of it first.
    m_outcome = std::make_shared<Outcome>();
    m_work = std::make_unique<platform::Work>(
        [outcome = m_outcome, monitor = std::exchange(m_monitor, std::nullopt), where = serverLogin(m_context),
         path = m_databasePath.toStdString()](platform::WorkControl& control) mutable {
            try {
                // True for the first snapshot after a failed one, when no monitor came back.
                if (!monitor)
                    monitor.emplace(health::SessionMonitor::open(where, path));
                // Covers a cancellation that arrived during the opening, before the hook below
                // exists to interrupt the monitor.
                control.throwIfCancelled();
                {
                    // The hook refers to the local monitor, so its block ends before the monitor
                    // is moved out; a later cancellation would otherwise reach an empty optional.
                    const auto hook = control.onCancel([&monitor] { monitor->cancelOperation(); });
                    outcome->sessions = monitor->refresh();
                }
                // Reached only when refresh succeeded, so sessions and monitor are handed back
                // together.
                outcome->monitor = std::exchange(monitor, std::nullopt);
            } catch (const std::exception& e) {
                // Whatever failed, the next snapshot attaches anew; this attachment ends here,
                // off the window's thread.
                outcome->failure = QString::fromUtf8(e.what());
                monitor.reset();
            }
        });
    // With this window as the receiver, Qt drops the connection when the window is destroyed, and
    // no result is delivered to a dead object.
    connect(m_work.get(), &platform::Work::finished, this, [this] { platform::guarded([this] { refreshFinished(); }); });
}

void SessionsWindow::refreshFinished()
{
    // Clearing m_work first also makes refreshing() false, which the follow-up call below needs in
    // order to start a snapshot. Deletion is deferred because the sender is still inside its
    // signal.
    m_work.release()->deleteLater();   // it emitted the signal that brought us here
    // Taken out of the member before anything else runs, since a following snapshot puts its own
    // Outcome there.
    const std::shared_ptr<Outcome> outcome = std::exchange(m_outcome, nullptr);
    if (outcome->monitor)
        m_monitor = std::exchange(outcome->monitor, std::nullopt);
    if (outcome->sessions) {
        showSessions(std::move(*outcome->sessions));
    } else {
        // After a failure the table keeps the previous sessions, and their status is repeated
        // behind the error so that the user can tell how old they are.
        const QString shown = health::snapshotStatus(m_model->sessions(), QLocale());
        lblStatus->setStyleSheet(QStringLiteral("color: #b00000"));
        // The three texts go into one arg call, which replaces all the places in a single pass; a
        // %1 within the server's message is therefore left alone.
        lblStatus->setText(QStringLiteral("The snapshot of %1 failed: %2. Shown: %3")
                               .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                    outcome->failure.trimmed(), shown));
    }
    emit refreshed();
    // The flag is cleared before the call, so one queued request causes one snapshot. The timer
    // stays unarmed until that one has finished too.
    if (std::exchange(m_refreshAgain, false))
        RefreshCmdExecute();
    else
        scheduleNextRefresh();
}

// The interval counts from the end of a snapshot: with 5 seconds set and snapshots taking 2, they
// start about 7 seconds apart.
void SessionsWindow::scheduleNextRefresh()
{
    if (chkAutoRefresh->isChecked() && !m_context.sessionEnded())
        m_timer.start(spnInterval->value() * 1000);
}

// A running wait starts over with the new length: changing 30 to 10 after 20 seconds waits another
// 10. With no wait running, the value is picked up by the next scheduleNextRefresh.
void SessionsWindow::intervalChanged(int seconds)
{
    if (m_timer.isActive())
        m_timer.start(seconds * 1000);
    platform::guarded([seconds] { health::storeSessionsRefreshSeconds(seconds); });
}

// Checks the state again although the action is disabled when it does not apply, because this
// method is public and can be called directly. A refused selection throws its reason; no selection
// does nothing.
void SessionsWindow::EndAttachmentCmdExecute()
{
    throwIfSessionEnded(m_context);
    const health::Session* s = selectedSession();
    const health::CommandState state = health::endCommandState(s);
    if (!state.enabled) {
        if (s)
            throw fb::Error(0, state.reason.toStdString());
        return;
    }
    // What is asked about is copied: a snapshot may come while the question is open.
    const int64_t id = s->attachment.id;
    if (!platform::confirm(health::endAttachmentQuestion(s->attachment), this))
        return;
    // Works on the attachment withDatabase provides, since the window's own monitor may be away
    // with a snapshot. An exception leaving this call skips the refresh below.
    withDatabase(m_context, m_databasePath.toStdString(), QStringLiteral("Ending attachment %1\u2026").arg(id),
                 [id](fb::Attachment& att, platform::WorkControl&) {
                     fb::endAttachment(att, id);
                     return true;
                 });
    // If a snapshot is already running, this queues another, so the table ends up with one begun
    // after the attachment was ended.
    RefreshCmdExecute();
}

// Follows the same steps as EndAttachmentCmdExecute, but acts on the id of a statement instead of
// an attachment.
void SessionsWindow::CancelStatementCmdExecute()
{
    throwIfSessionEnded(m_context);
    const health::Session* s = selectedSession();
    const health::CommandState state = health::cancelCommandState(s);
    if (!state.enabled) {
        if (s)
            throw fb::Error(0, state.reason.toStdString());
        return;
    }
    // Dereferenced without a test, so cancelCommandState may report enabled only when
    // runningStatement finds a statement.
    const fb::MonStatement* running = health::runningStatement(*s);
    const int64_t id = running->id;
    // The question's text is built before the dialog opens. Afterwards only the copied id is used,
    // because a snapshot arriving meanwhile can invalidate s and running.
    if (!platform::confirm(health::cancelStatementQuestion(*s, *running), this))
        return;
    withDatabase(m_context, m_databasePath.toStdString(), QStringLiteral("Cancelling statement %1\u2026").arg(id),
                 [id](fb::Attachment& att, platform::WorkControl&) {
                     fb::cancelStatement(att, id);
                     return true;
                 });
    RefreshCmdExecute();
}

// Takes the first snapshot before creating the window, so a failure leaves no empty window behind.
// The window deletes itself on closing, so the returned pointer must not be used after that.
SessionsWindow* ShowSessions(const ActionContext& context, const QString& databasePath)
{
    auto [monitor, sessions] = waitForServer(
        context, QStringLiteral("Reading the sessions of %1\u2026").arg(databaseDisplayName(databasePath)),
        [where = serverLogin(context), path = databasePath.toStdString()](platform::WorkControl& control) {
            health::SessionMonitor monitor = health::SessionMonitor::open(where, path);
            control.throwIfCancelled();
            health::Sessions sessions;
            {
                // Its block ends before the monitor is moved into the result, because the hook
                // holds a reference to the local object.
                const auto hook = control.onCancel([&monitor] { monitor.cancelOperation(); });
                sessions = monitor.refresh();
            }
            // The monitor travels with its first snapshot, so the window's next refresh continues
            // on it instead of opening another.
            return std::pair<health::SessionMonitor, health::Sessions>(std::move(monitor), std::move(sessions));
        });
    auto* window = new SessionsWindow(context, databasePath, std::move(monitor), std::move(sessions));
    window->show();
    return window;
}

} // namespace actions
