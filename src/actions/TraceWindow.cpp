/*
 * Runs a trace session of one database and shows what it brings in two tables. Start puts a fresh
 * TraceRun into m_run, whose signals lead back here: its start fixes the clock, arriving events
 * and server notices go into the list, and its end collects the remainder and words the outcome.
 * The grouped statements are pulled by a one-second timer instead, which runs from Start to the
 * run's end. Buttons, input boxes and status line are derived from m_run in showState, so a change
 * of the run's state has to be followed by a call of it. Closing while a run is going asks it to
 * stop and waits before the window goes.
 */
#include "actions/TraceWindow.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "actions/TraceModels.h"
#include "actions/TraceRun.h"
#include "health/HealthTexts.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/ErrorDisplay.h"
#include "platform/Wait.h"
#include "textview/IBVerboseFrm.h"
#include "trace/TraceConfig.h"
#include "trace/TraceTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace actions {

namespace {

// QSpinBox works with int, and buildWidgets casts this limit to int for the box's range. Were the
// limit larger, the cast would change it and some thresholds could not be entered.
static_assert(trace::MaxThresholdMs == std::numeric_limits<int>::max(), "the threshold's box holds every threshold");

// Gives the local time of day without the date, for the status line and the problem texts.
QString clockTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm:ss"));
}

// Groups the digits by the default locale, so 1234567 reads 1,234,567 in an English one. The cast
// picks the unsigned 64-bit overload whatever type stands behind uint64_t on the platform.
QString count(uint64_t n) { return QLocale().toString(static_cast<qulonglong>(n)); }

// Only exactly 1 takes the singular; 0 gives "0 statements".
QString statements(uint64_t n)
{
    return n == 1 ? QStringLiteral("1 statement") : QStringLiteral("%1 statements").arg(count(n));
}

// A sentence of the shared texts, which begin in lower case, for a label of its own.
QString sentence(const char* text)
{
    // Takes the text as UTF-8, raises its first letter and adds a full stop: "no rows" becomes "No
    // rows."
    QString s = QString::fromUtf8(text);
    // Indexing an empty string would be out of range; an empty text comes out as a lone full stop.
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s + QLatin1Char('.');
}

// Makes a coloured strip for messages. It starts hidden and takes no room in the layout until a
// caller sets its text and shows it.
QLabel* banner(QWidget* parent, const char* name, health::Level level)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setMargin(6);
    // Without this a label does not paint its Window colour, and the level's colour set below
    // would not be seen.
    label->setAutoFillBackground(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, health::levelColor(level));
    // The text colour is fixed together with the background, since a dark desktop theme would
    // otherwise put light text on the level's colour.
    colours.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(colours);
    label->hide();
    return label;
}

// Settings shared by both tables: one whole row is selected at a time, cells cannot be edited, and
// a long statement is cut with an ellipsis instead of wrapping.
QTableView* table(QWidget* parent, const char* name)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->hide();
    // Fixed rows of one text line plus 6 pixels spare the view measuring cell contents, which
    // matters for a list that keeps growing while it is watched.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

// Each column as wide as its caption (with the sort indicator) or as a sample of its cells,
// whichever is wider; the last one (the statement) takes the rest.
void fitColumns(QTableView* view, const QStringList& samples)
{
    // The header has sections only once a model is set, so the callers set the model first. A
    // caption needing 90 pixels beside a sample of 70 gives max(90, 70 + 16) = 90; a sample of 80
    // gives 96.
    QHeaderView* header = view->horizontalHeader();
    const QFontMetrics cells = view->fontMetrics();
    for (int c = 0; c < samples.size(); ++c)
        header->resizeSection(c, std::max(header->sectionSizeHint(c), cells.horizontalAdvance(samples[c]) + 16));
}

} // namespace

// The caller's owner becomes the Qt parent; the context is kept as a copy, which is then changed
// for this window's own use.
TraceWindow::TraceWindow(const ActionContext& context, const QString& databasePath)
    : QMainWindow(context.owner, Qt::Window), m_context(context), m_databasePath(databasePath)
{
    // From here on, waits and messages started with m_context belong to this window and not to the
    // one that opened it.
    m_context.owner = this;
    setObjectName(QStringLiteral("TraceWindow"));
    // The window frees itself on closing, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Trace slow statements - %1").arg(databaseDisplayName(databasePath)));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));
    // Has to come before the connections and the two show calls below, which use the actions,
    // tables and labels made there.
    buildWidgets();
    resize(1120, 700);

    connect(StartCmd, &QAction::triggered, this, platform::slot(this, &TraceWindow::StartCmdExecute));
    connect(StopCmd, &QAction::triggered, this, platform::slot(this, &TraceWindow::StopCmdExecute));
    // This signal carries the clicked index, which is an index of the sorting proxy and not of the
    // groups model.
    connect(tblGroups, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { platform::guarded([&] { showGroupDetails(at); }); });
    // Sets the interval without starting the timer; StartCmdExecute starts it and runEnded stops
    // it.
    m_everySecond.setInterval(1000);
    connect(&m_everySecond, &QTimer::timeout, this, platform::slot(this, &TraceWindow::refreshGroups));
    // With no run yet, this enables Start if the connection's session is still there, disables
    // Stop and shows the invitation to press Start.
    showState();
    showEventsCaption();
    // Its session ended: a session that runs stops before the window closes.
    whenSessionEnds(m_context, this, [this] {
        // The state is shown again before close(), because closeEvent may stay in its wait for a
        // while when a trace is going.
        showState();
        close();
    });
}

TraceWindow::~TraceWindow() = default;   // a run still going is let go and stops its session in the background

// Creates the widgets and models and lays them out. They are children of this window or of its
// central widget, so Qt deletes them with it and the raw member pointers need no delete.
void TraceWindow::buildWidgets()
{
    StartCmd = new QAction(QStringLiteral("&Start"), this);
    StartCmd->setObjectName(QStringLiteral("StartCmd"));
    StartCmd->setToolTip(QStringLiteral("Start a trace session of this database with the threshold and choices set"));
    StopCmd = new QAction(QStringLiteral("St&op"), this);
    StopCmd->setObjectName(QStringLiteral("StopCmd"));
    StopCmd->setToolTip(QStringLiteral("Stop the trace session; what it traced stays in the window"));

    auto* thresholdLabel = new QLabel(QStringLiteral("Slower &than "), this);
    spnThreshold = new QSpinBox(this);
    spnThreshold->setObjectName(QStringLiteral("spnThreshold"));
    // The static_assert at the top of the file guarantees that this cast loses nothing.
    spnThreshold->setRange(0, static_cast<int>(trace::MaxThresholdMs));
    spnThreshold->setValue(1000);
    spnThreshold->setSuffix(QStringLiteral(" ms"));
    spnThreshold->setAccelerated(true);
    spnThreshold->setAccessibleName(QStringLiteral("Threshold in milliseconds"));
    spnThreshold->setToolTip(QStringLiteral("Trace the statements that took longer than this many milliseconds; "
                                            "0 traces every statement"));
    // The buddy makes the label's access key, marked by the ampersand, move the focus to the box.
    thresholdLabel->setBuddy(spnThreshold);
    chkPlans = new QCheckBox(QStringLiteral("&Plans"), this);
    chkPlans->setObjectName(QStringLiteral("chkPlans"));
    chkPlans->setChecked(true);
    chkPlans->setToolTip(QStringLiteral("Keep each statement's plan: how the server read its tables"));
    chkParameters = new QCheckBox(QStringLiteral("P&arameters"), this);
    chkParameters->setObjectName(QStringLiteral("chkParameters"));
    chkParameters->setChecked(false);
    chkParameters->setToolTip(QStringLiteral(
        "Keep the values the statements' parameters had. Off by default: parameters may hold personal data "
        "(names, addresses, account numbers); off, they are neither kept nor shown"));

    tools = addToolBar(QStringLiteral("Trace"));
    tools->setObjectName(QStringLiteral("TraceToolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addWidget(thresholdLabel);
    tools->addWidget(spnThreshold);
    tools->addSeparator();
    tools->addWidget(chkPlans);
    tools->addWidget(chkParameters);
    tools->addSeparator();
    tools->addAction(StartCmd);
    tools->addAction(StopCmd);

    auto* central = new QWidget(this);
    lblNotice = banner(central, "lblNotice", health::Level::Warning);
    lblProblem = banner(central, "lblProblem", health::Level::Critical);

    // The cap bounds the list during a long trace; the model counts what it drops, and
    // showEventsCaption tells that number.
    m_events = new TraceEventsModel(trace::RecentEventsCap, this);
    tblEvents = table(central, "tblEvents");
    tblEvents->setModel(m_events);
    lblEvents = new QLabel(central);
    lblEvents->setObjectName(QStringLiteral("lblEvents"));
    lblEvents->setBuddy(tblEvents);

    m_groups = new TraceGroupsModel(this);
    // The proxy reorders rows for the view alone, so m_groups keeps its own order and a row of the
    // table has to be mapped back before it is used there.
    m_sortedGroups = new QSortFilterProxyModel(this);
    m_sortedGroups->setSourceModel(m_groups);
    // Sorting compares the values under this role and not the shown text, by which "1,000" would
    // come before "200".
    m_sortedGroups->setSortRole(TraceGroupsModel::SortRole);
    m_sortedGroups->setSortCaseSensitivity(Qt::CaseInsensitive);
    tblGroups = table(central, "tblGroups");
    tblGroups->setModel(m_sortedGroups);
    tblGroups->setSortingEnabled(true);
    // Begins with the statements that cost the most time in total; a click on a header changes the
    // order.
    tblGroups->sortByColumn(TraceGroupsModel::ColTotal, Qt::DescendingOrder);
    lblGroups = new QLabel(
        QStringLiteral("&By statement, brought up to date every second (double-click one for its whole text, its plan "
                       "and its slowest run):"),
        central);
    lblGroups->setObjectName(QStringLiteral("lblGroups"));
    lblGroups->setWordWrap(true);
    lblGroups->setBuddy(tblGroups);

    // Samples are matched to columns by position and serve only for their width. A column added or
    // moved in a model needs its sample moved here as well.
    fitColumns(tblEvents, {QStringLiteral("00:00:00.0000"), QStringLiteral("1,234,567"), QStringLiteral("SYSDBA_USER"),
                           QStringLiteral("1,234,567"), QStringLiteral("client_program (1234567)"),
                           QStringLiteral("12,345,678"), QStringLiteral("12,345,678")});
    fitColumns(tblGroups, {QStringLiteral("1,234,567"), QStringLiteral("123,456,789"), QStringLiteral("1,234,567.8"),
                           QStringLiteral("12,345,678"), QStringLiteral("12,345,678"), QStringLiteral("123,456,789"),
                           QStringLiteral("123,456,789")});

    // Puts a caption above its table. Adding them to the layout moves both from central to the new
    // widget, which the splitter can then size as one piece; the stretch of 1 gives spare height
    // to the table.
    auto part = [central](QLabel* caption, QTableView* view) {
        auto* widget = new QWidget(central);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(caption);
        layout->addWidget(view, 1);
        return widget;
    };
    auto* parts = new QSplitter(Qt::Vertical, central);
    parts->addWidget(part(lblEvents, tblEvents));
    parts->addWidget(part(lblGroups, tblGroups));
    // Keeps either half from being dragged down to nothing, which would hide a table without a
    // trace of where it went.
    parts->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(central);
    layout->addWidget(lblNotice);
    layout->addWidget(lblProblem);
    // The splitter alone has a stretch, so a banner that appears takes its height from the tables.
    layout->addWidget(parts, 1);
    setCentralWidget(central);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(lblStatus, 1);
}

// True from the moment Start has made the run until it has ended, which includes the time it is
// still starting and the time after a stop was asked.
bool TraceWindow::tracing() const { return m_run && !m_run->hasEnded(); }

// Reads the choices, clears away the previous trace and begins a new one. It returns while the
// session is still being started; runStarted or runEnded tells how that went.
void TraceWindow::StartCmdExecute()
{
    // Throws before anything is changed, so the results of the previous trace stay in the window.
    throwIfSessionEnded(m_context);
    // The button is disabled during a run, but the method can be called directly; going on would
    // throw away the run in progress.
    if (tracing())
        return;
    // Takes over a number still being typed, so that value() below returns what the box shows.
    spnThreshold->interpretText();
    trace::TraceOptions options;
    options.slowerThanMs = spnThreshold->value();
    options.plans = chkPlans->isChecked();
    options.parameters = chkParameters->isChecked();

    // A new session: what the last one traced goes.
    m_run.reset();
    m_events->clear();
    m_groups->clear();
    m_notices.clear();
    lblNotice->hide();
    lblProblem->hide();
    m_run = std::make_unique<TraceRun>(maintenanceServer(m_context), m_databasePath.toStdString(), options,
                                       m_context.polling);
    // The run is a new object with each Start, so its signals are connected anew; the previous
    // connections ended with the previous run.
    connect(m_run.get(), &TraceRun::started, this, platform::slot(this, &TraceWindow::runStarted));
    connect(m_run.get(), &TraceRun::eventsArrived, this, platform::slot(this, &TraceWindow::takeEvents));
    connect(m_run.get(), &TraceRun::ended, this, platform::slot(this, &TraceWindow::runEnded));
    // A provisional start time, replaced in runStarted once the session really runs.
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    m_everySecond.start();
    showState();
    showEventsCaption();
}

// Asks for the stop without waiting. The run still counts as tracing until it reports its end, so
// events that arrive meanwhile are still taken into the list.
void TraceWindow::StopCmdExecute()
{
    if (!tracing())
        return;
    m_run->stop();
    // Disables Stop and shows that the session is stopping, as stopAsked() is now consulted for
    // the running trace.
    showState();
}

void TraceWindow::runStarted()
{
    // Counted from here, the elapsed time leaves out what the session needed to start.
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    if (!m_run->seesAllAttachments()) {
        lblNotice->setText(sentence(trace::OwnStatementsOnly));
        lblNotice->show();
    }
    showState();
    // Emitted last, so that a receiver finds the notice and the status line already up to date.
    emit started();
}

// Moves the events and notices waiting in the run into the window. Besides the run's signal,
// runEnded calls it for a last time.
void TraceWindow::takeEvents()
{
    if (!m_run)
        return;
    TraceRun::Batch batch = m_run->takeEvents();
    const std::vector<std::string> notices = m_run->takeNotices();
    // A list scrolled down stays on the rows it shows; at the top it shows the newest.
    QScrollBar* scroll = tblEvents->verticalScrollBar();
    const int scrolled = scroll->value();
    // Rows the batch can add at most: with a cap of 10,000, a batch of 12,000 adds 10,000. It is
    // computed before the next statement moves the events away.
    const int added = static_cast<int>(std::min(batch.events.size(), m_events->cap()));
    m_events->addBatch(std::move(batch.events), batch.dropped);
    // The view scrolls by rows and new ones are inserted at the top. With position 40 and 5 new
    // rows, moving to 45 keeps the same rows in sight.
    if (scrolled > 0)
        scroll->setValue(scrolled + added);
    // Notices add up in m_notices over the whole run, and the label gets the full list again, one
    // to a line.
    if (!notices.empty()) {
        for (const std::string& n : notices)
            m_notices << QStringLiteral("The server: ") + QString::fromStdString(n);
        lblProblem->setText(m_notices.join(QLatin1Char('\n')));
        lblProblem->show();
    }
    showEventsCaption();
}

// Called by the timer. The status line is renewed even when no group changed, because the elapsed
// time in it has moved on.
void TraceWindow::refreshGroups()
{
    if (m_run)
        m_groups->setGroups(m_run->takeChangedGroups());
    showState();
}

// Closes the books of a run: the last data is fetched first, then the outcome is put into words,
// and the receivers of ended() are told at the very end.
void TraceWindow::runEnded()
{
    m_everySecond.stop();
    m_endedMs = QDateTime::currentMSecsSinceEpoch();
    // Fetches what came after the last arrival signal. It also adds the last notices before the
    // problem is put in front of them below.
    takeEvents();
    // The timer no longer runs, so the groups changed since its last tick are fetched here;
    // otherwise their final numbers would be missing.
    m_groups->setGroups(m_run->takeChangedGroups());
    const TraceRun::Outcome& outcome = m_run->outcome();
    const QString at = clockTime(m_endedMs);
    QString problem;
    QString error;   // for the error display
    // A failure is looked at before the ways a session can end. One that kept the trace from
    // starting goes to the error display alone; one during the trace also stays in the banner. A
    // stop asked for by the user matches no branch, and both texts stay empty.
    if (!outcome.failure.isEmpty() && !outcome.started) {
        // Both texts go in with one arg call, so that a %1 inside the path or the failure's text
        // is not taken for a placeholder.
        error = QStringLiteral("The trace of %1 did not start: %2").arg(m_databasePath, outcome.failure.trimmed());
    } else if (!outcome.failure.isEmpty()) {
        problem = QStringLiteral("The trace failed at %1 and its session was stopped: %2")
                      .arg(at, outcome.failure.trimmed());
        error = problem;
    } else if (outcome.end.serverGone) {
        // Tested before the next branch, so when the connection was lost that is the reason given,
        // even if the end is flagged too.
        problem = QStringLiteral("The connection to the server was lost at %1 (%2): the trace session ended with "
                                 "the server. What it traced until then is kept below.")
                      .arg(at, QString::fromStdString(outcome.end.error).trimmed());
    } else if (outcome.end.ended) {
        problem = QStringLiteral("The server ended trace session %1 at %2: someone else stopped it. What it traced "
                                 "until then is kept below.")
                      .arg(outcome.end.sessionId)
                      .arg(at);
    }
    if (!problem.isEmpty()) {
        // The reason for the end stands above the server's notices, which may be many.
        m_notices.prepend(problem);
        lblProblem->setText(m_notices.join(QLatin1Char('\n')));
        lblProblem->show();
    }
    // Comes before the error display, so that the window behind the message already shows the
    // ended run.
    showState();
    if (!error.isEmpty())
        platform::showError(error);
    emit ended();
}

// Derives the buttons, the input boxes and the status line from the current run. It changes no
// trace data and can be called at any moment after buildWidgets.
void TraceWindow::showState()
{
    const bool running = tracing();
    // A stop counts only while the run goes on; once it has ended, Start is available again.
    const bool stopping = running && m_run->stopAsked();
    StartCmd->setEnabled(!running && !m_context.sessionEnded());
    StopCmd->setEnabled(running && !stopping);
    // Locking the box also keeps the status line true: the running branch below reads the
    // threshold from the box, which must still hold the value the run was started with.
    spnThreshold->setEnabled(!running);
    chkPlans->setEnabled(!running);
    chkParameters->setEnabled(!running);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString name = databaseDisplayName(m_databasePath);
    QString status;
    bool bad = false;
    // The order decides the text: a stop asked for while the session is still starting reads as
    // stopping and not as starting.
    if (!m_run) {
        status = QStringLiteral("Not tracing. Set the threshold and press Start to trace the statements of %1.").arg(name);
    } else if (stopping) {
        status = QStringLiteral("Stopping the trace session\u2026");
    } else if (running && !m_run->isStarted()) {
        status = QStringLiteral("Starting a trace session of %1\u2026").arg(name);
    } else if (running) {
        const int threshold = spnThreshold->value();
        // With a threshold of 1000 and 12 events, the last part reads "12 statements slower than
        // 1,000 ms" in an English locale; with 0 it reads "12 statements (every statement)".
        status = QStringLiteral("Tracing %1 since %2 (%3), trace session %4: %5")
                     .arg(name, clockTime(m_startedMs), platform::elapsedText(now - m_startedMs))
                     .arg(m_run->sessionId())
                     .arg(threshold == 0 ? statements(m_run->eventCount()) + QStringLiteral(" (every statement)")
                                         : QStringLiteral("%1 slower than %2 ms")
                                               .arg(statements(m_run->eventCount()),
                                                    count(static_cast<uint64_t>(threshold))));
    } else {
        const TraceRun::Outcome& outcome = m_run->outcome();
        // Without a start there are no times or counts to tell. No failure means that the user
        // stopped it early, which is not shown in red.
        if (!outcome.started) {
            status = outcome.failure.isEmpty() ? QStringLiteral("Stopped before the trace session started.")
                                               : QStringLiteral("The trace session did not start.");
            bad = !outcome.failure.isEmpty();
        } else {
            // In order means that the session was stopped from here and nothing failed. Otherwise
            // the text says "Ended" and turns red.
            const bool inOrder = outcome.failure.isEmpty() && outcome.end.stopped;
            // The duration runs to m_endedMs and not to now, so it no longer grows. The session
            // number comes from the outcome, or from the run when the outcome holds 0.
            status = QStringLiteral("%1 at %2 after %3: %4 traced in trace session %5.")
                         .arg(inOrder ? QStringLiteral("Stopped") : QStringLiteral("Ended"), clockTime(m_endedMs),
                              platform::elapsedText(m_endedMs - m_startedMs), statements(m_run->eventCount()))
                         .arg(outcome.end.sessionId ? outcome.end.sessionId : m_run->sessionId());
            // This and the next two remarks are added to the sentence but do not turn it red by
            // themselves.
            if (outcome.end.unreadableEvents > 0)
                status += outcome.end.unreadableEvents == 1
                              ? QStringLiteral(" 1 event of the server's output could not be read.")
                              : QStringLiteral(" %1 events of the server's output could not be read.")
                                    .arg(count(outcome.end.unreadableEvents));
            if (outcome.end.cutOffEvents > 0)
                status += QStringLiteral(" The server's output ended inside an event, which is left out.");
            if (outcome.end.leftOnServer)
                status += QStringLiteral(" The server still listed the session after its stop; it was stopped again.");
            bad = !inOrder;
        }
    }
    // An empty style sheet gives the label its normal colour back after a red status.
    lblStatus->setStyleSheet(bad ? QStringLiteral("color: #b00000") : QString());
    lblStatus->setText(status);
}

// Chooses the caption by what was traced and dropped. With a cap of 10,000, a total of 10,250 and
// 250 dropped, it reads "the last 10,000 of 10,250 statements; 250 older dropped from the list".
// The ampersand has to be in each text, or the access key to the table is lost.
void TraceWindow::showEventsCaption()
{
    const uint64_t total = m_events->total();
    const uint64_t dropped = m_events->dropped();
    QString caption;
    if (total == 0)
        caption = QStringLiteral("&Newest first: none traced yet");
    else if (dropped == 0)
        caption = QStringLiteral("&Newest first: %1").arg(statements(total));
    else
        caption = QStringLiteral("&Newest first: the last %1 of %2; %3 older dropped from the list")
                      .arg(count(m_events->cap()), statements(total), count(dropped));
    lblEvents->setText(caption);
}

// Writes the group's report once, from its present numbers; a report already open does not follow
// later runs of the statement.
void TraceWindow::showGroupDetails(const QModelIndex& sortedIndex)
{
    // Row numbers of the sorted table differ from those of m_groups, so the index is mapped first.
    // An invalid one stays invalid and ends the method.
    const QModelIndex at = m_sortedGroups->mapToSource(sortedIndex);
    if (!at.isValid())
        return;
    QStringList lines;
    for (const std::string& line : trace::groupDetails(m_groups->groupAt(at.row())))
        lines << QString::fromStdString(line);
    // The statement's beginning tells several such windows apart.
    const trace::StatementGroup& group = m_groups->groupAt(at.row());
    // Line breaks and runs of blanks become single blanks, so that the statement fits into a
    // window title.
    const QString statement = QString::fromStdString(group.text).simplified();
    auto* window = new TfrmVerbose(this);
    // A statement of more than 60 characters is cut to 59 plus an ellipsis, which makes 60 again;
    // one of exactly 60 stays whole.
    window->setSubject(QStringLiteral("%1: Traced statement %2")
                           .arg(databaseDisplayName(m_databasePath),
                                statement.size() > 60 ? statement.left(59) + QChar(0x2026) : statement));
    // A report about the statement, not SQL to run: the server's words keep their apostrophes.
    window->showPlainText();
    window->lines().Assign(lines);
    window->show();
}

// Holds the closing back until a running trace has been asked to stop and the wait for it is over.
void TraceWindow::closeEvent(QCloseEvent* event)
{
    if (tracing()) {
        // The session stops before the window goes: one round trip, the end of its output and
        // the list's check. Cancelled, the stop goes on in the background.
        m_run->stop();
        showState();
        platform::guarded([this] {
            platform::waitFor(m_run->work(),
                              platform::WaitShow{this, QStringLiteral("Stopping the trace session of %1\u2026")
                                                           .arg(databaseDisplayName(m_databasePath))});
        });
    }
    // The base class accepts the event, after which the window is deleted and m_run with it. That
    // is why the wait has to come first.
    QMainWindow::closeEvent(event);
}

// The window belongs to the context's owner and deletes itself when closed, so the caller may use
// the pointer only until then.
TraceWindow* ShowTrace(const ActionContext& context, const QString& databasePath)
{
    auto* window = new TraceWindow(context, databasePath);
    window->show();
    return window;
}

} // namespace actions
