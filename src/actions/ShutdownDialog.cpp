/*
 * Takes a database into a shutdown mode or back out of it, each through its own dialog.
 * ShowShutdown and ShowOnline follow the same path: pause polling, read the header page, stop with
 * a message if there is no mode to go to, run the dialog, then tell the state. The dialogs offer
 * only modes on the right side of the present one, and their accept() does the server work itself,
 * closing only after it succeeded. The header page that work returns is kept in the dialog, and
 * the final message is built from it and not from the mode chosen.
 */
#include "actions/ShutdownDialog.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "health/HealthTexts.h"
#include "maintenance/DatabaseState.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace actions {

namespace {

// CustomizeWindowHint switches off the default title bar hints, so only the title and the close
// button asked for here remain.
constexpr Qt::WindowFlags DialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

QString modeText(fb::ShutdownMode mode) { return QString::fromUtf8(fb::shutdownModeText(mode)); }

// The box is read-only but not merely for display: accept() reads the database path back from it,
// so its text has to stay the exact path.
QLineEdit* databaseBox(const QString& databasePath, QWidget* parent)
{
    auto* box = new QLineEdit(databasePath, parent);
    box->setObjectName(QStringLiteral("database"));
    box->setReadOnly(true);
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    return box;
}

// What readState brings back. Attachments without a value means not asked for or not known, which
// differs from an empty list, where the database was asked and nobody else is on it.
struct State {
    fb::HeaderPage header;
    std::optional<std::vector<fb::MonAttachment>> attachments;
};

// The server and the path are captured by value before the work starts, so the work itself touches
// neither the context nor a widget. The attachments are read only on request, since only the
// shutdown dialog shows them.
State readState(const ActionContext& context, const QString& databasePath, bool withAttachments)
{
    return waitForServer(context, QStringLiteral("Reading the state of %1\u2026").arg(databaseDisplayName(databasePath)),
                         [server = maintenanceServer(context), db = databasePath.toStdString(),
                          withAttachments](platform::WorkControl&) {
                             // The header comes first because reading the attachments needs it.
                             State s{maintenance::readHeader(server, db), std::nullopt};
                             if (withAttachments)
                                 s.attachments = maintenance::attachmentListNow(server, db, s.header);
                             return s;
                         });
}

// Goes by the header read after the work. Bringing a database from full shutdown to Multi is
// therefore reported as being in that mode, and "online" is said only for Normal.
void tellState(const QString& databasePath, const fb::HeaderPage& after, QWidget* parent)
{
    platform::showMessage(platform::MsgKind::Information,
                          after.shutdown == fb::ShutdownMode::Normal
                              ? QStringLiteral("%1 is online now.").arg(databaseDisplayName(databasePath))
                              : QStringLiteral("%1 is in %2 now.").arg(databaseDisplayName(databasePath),
                                                                      modeText(after.shutdown)),
                          platform::Ok, parent);
}

} // namespace

// Builds the dialog from a state read beforehand; nothing here talks to the server, and the lists
// are not refreshed while it is open. The order of the steps matters in two places: the mode box
// must be filled before the OK button is enabled by its count, and the radio buttons need their
// group as parent.
ShutdownDialog::ShutdownDialog(const ActionContext& context, const QString& databasePath,
                               const fb::HeaderPage& header,
                               const std::optional<std::vector<fb::MonAttachment>>& attachments, QWidget* parent)
    : QDialog(parent, DialogFlags), m_context(context)
{
    setObjectName(QStringLiteral("ShutdownDialog"));
    setWindowTitle(QStringLiteral("Shutdown"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = databaseBox(databasePath, this);
    state = new QLabel(modeText(header.shutdown), this);
    state->setObjectName(QStringLiteral("state"));
    // Full shutdown gets its own text because nobody can be attached then. Otherwise an unknown
    // count is passed on as no value, so that it is not shown as 0.
    attachmentsLabel = new QLabel(
        header.shutdown == fb::ShutdownMode::Full
            ? QStringLiteral("None (full shutdown)")
            : attachmentsText(attachments ? std::optional<int>(static_cast<int>(attachments->size())) : std::nullopt),
        this);
    attachmentsLabel->setObjectName(QStringLiteral("attachments"));
    // Whom a shutdown affects: the first few by user, program and address.
    QStringList names;
    if (attachments) {
        for (const fb::MonAttachment& a : *attachments) {
            // Reached only when there is one more attachment than may be named. With 7
            // attachments, five are named and the sixth round adds "and 2 more"; with exactly 5
            // the loop ends without such a line.
            if (names.size() == NamedAttachments) {
                names << QStringLiteral("and %1 more").arg(attachments->size() - NamedAttachments);
                break;
            }
            const QString from = health::whereFrom(a);
            names << QStringLiteral("%1: %2%3").arg(QString::number(a.id), QString::fromStdString(a.user),
                                                   from.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(from));
        }
    }
    attachmentNames = new QLabel(names.join(QLatin1Char('\n')), this);
    attachmentNames->setObjectName(QStringLiteral("attachmentNames"));
    // User and program names come from outside, so they are shown literally; the label would
    // otherwise guess whether they are rich text.
    attachmentNames->setTextFormat(Qt::PlainText);
    attachmentNames->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden when there is nobody to name, so that no empty label is shown.
    attachmentNames->setVisible(!names.isEmpty());
    mode = new QComboBox(this);
    mode->setObjectName(QStringLiteral("mode"));
    // The filter below compares the numeric values of the enumeration, so it relies on them rising
    // with strictness. A database in Multi gets Single and Full; one that is online gets all
    // three. The rows must stay ordered from mild to strict, because the first one left becomes
    // the default.
    const struct {
        fb::ShutdownMode mode;
        const char* text;
    } modes[] = {{fb::ShutdownMode::Multi, "Multi: SYSDBA and the owner may attach"},
                 {fb::ShutdownMode::Single, "Single: one attachment of SYSDBA or the owner"},
                 {fb::ShutdownMode::Full, "Full: nobody may attach"}};
    for (const auto& m : modes)
        if (static_cast<int>(m.mode) > static_cast<int>(header.shutdown))
            mode->addItem(QString::fromUtf8(m.text), static_cast<int>(m.mode));
    // The mildest first: the next stricter mode.
    mode->setCurrentIndex(0);

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("&Database:"), database);
    top->addRow(QStringLiteral("State now:"), state);
    top->addRow(QStringLiteral("Attachments now:"), attachmentsLabel);
    top->addRow(QString(), attachmentNames);
    top->addRow(QStringLiteral("&Mode:"), mode);

    // The group is the parent of the three radio buttons, which makes them exclude each other
    // without a button group.
    auto* group = new QGroupBox(QStringLiteral("Those attached"), this);
    force = new QRadioButton(QStringLiteral("&Force: end their attachments after the time"), group);
    denyAttachments = new QRadioButton(QStringLiteral("Deny new &attachments; fail if some are still there after "
                                                      "the time"),
                                       group);
    denyTransactions = new QRadioButton(QStringLiteral("Deny new &transactions; fail if some still run after the "
                                                       "time"),
                                        group);
    // Those attached may end their work on their own; forcing them off is the user's choice.
    denyAttachments->setChecked(true);
    seconds = new QSpinBox(group);
    seconds->setObjectName(QStringLiteral("seconds"));
    // 0 is allowed and means no waiting time; the upper end is the limit of the maintenance code,
    // so the box cannot hold a value beyond it.
    seconds->setRange(0, static_cast<int>(maintenance::MaxShutdownSeconds));
    seconds->setValue(60);
    seconds->setSuffix(QStringLiteral(" s"));
    auto* time = new QHBoxLayout;
    auto* timeLabel = new QLabel(QStringLiteral("T&ime:"), group);
    timeLabel->setBuddy(seconds);
    time->addWidget(timeLabel);
    time->addWidget(seconds);
    time->addStretch();
    auto* ways = new QVBoxLayout(group);
    for (QRadioButton* b : {force, denyAttachments, denyTransactions})
        ways->addWidget(b);
    ways->addLayout(time);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("&Shut down"));
    // Without a stricter mode there is nothing to carry out; accept() checks the same condition
    // again.
    okButton->setEnabled(mode->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &ShutdownDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint, which depends on how many attachments are named, and
    // cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The item data holds the number of the mode. An empty box would give 0, which is also cast to a
// mode, so callers check the count first.
fb::ShutdownMode ShutdownDialog::chosenMode() const
{
    return static_cast<fb::ShutdownMode>(mode->currentData().toInt());
}

// Force is what remains when neither of the deny buttons is checked; a further way needs its own
// test above that last return.
fb::ShutdownWay ShutdownDialog::chosenWay() const
{
    if (denyAttachments->isChecked())
        return fb::ShutdownWay::DenyAttachments;
    if (denyTransactions->isChecked())
        return fb::ShutdownWay::DenyTransactions;
    return fb::ShutdownWay::Force;
}

// Runs the shutdown while the dialog is still open. An exception from the work skips
// QDialog::accept(), so the dialog stays with its choices and can be tried again.
void ShutdownDialog::accept()
{
    if (mode->count() == 0)
        return;
    platform::guarded([this] {
        // The captures are evaluated here, before the work begins, so the widgets are read by the
        // dialog and not by the work. The header is stored before the dialog closes, because the
        // caller reads after() as soon as exec() returns.
        m_after = waitForServer(
            m_context, QStringLiteral("Shutting down %1\u2026").arg(databaseDisplayName(database->text())),
            [server = maintenanceServer(m_context), db = database->text().toStdString(), m = chosenMode(),
             way = chosenWay(), s = static_cast<int64_t>(seconds->value())](platform::WorkControl&) {
                return maintenance::shutDown(server, db, m, way, s).header;
            });
        QDialog::accept();
    });
}

// The counterpart of the shutdown dialog, with no way and no time to choose, as letting people in
// affects nobody attached.
OnlineDialog::OnlineDialog(const ActionContext& context, const QString& databasePath, const fb::HeaderPage& header,
                           QWidget* parent)
    : QDialog(parent, DialogFlags), m_context(context)
{
    setObjectName(QStringLiteral("OnlineDialog"));
    setWindowTitle(QStringLiteral("Bring online"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = databaseBox(databasePath, this);
    state = new QLabel(modeText(header.shutdown), this);
    state->setObjectName(QStringLiteral("state"));
    mode = new QComboBox(this);
    mode->setObjectName(QStringLiteral("mode"));
    // Only modes with a smaller value than the present one are taken, so a database in Single gets
    // Normal and Multi. Normal stands first and thus becomes the current item, as a combo box
    // selects the first item added to it.
    const struct {
        fb::ShutdownMode mode;
        const char* text;
    } modes[] = {{fb::ShutdownMode::Normal, "Online: everybody may attach"},
                 {fb::ShutdownMode::Multi, "Multi: SYSDBA and the owner may attach"},
                 {fb::ShutdownMode::Single, "Single: one attachment of SYSDBA or the owner"}};
    for (const auto& m : modes)
        if (static_cast<int>(m.mode) < static_cast<int>(header.shutdown))
            mode->addItem(QString::fromUtf8(m.text), static_cast<int>(m.mode));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Database:"), database);
    form->addRow(QStringLiteral("State now:"), state);
    form->addRow(QStringLiteral("&To:"), mode);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("&Bring online"));
    // Disabled if the database is in Normal already, where no milder mode is left.
    okButton->setEnabled(mode->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &OnlineDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Gives a meaningful mode only while the box has an item, as in the shutdown dialog.
fb::ShutdownMode OnlineDialog::chosenMode() const
{
    return static_cast<fb::ShutdownMode>(mode->currentData().toInt());
}

// Same order as in the shutdown dialog: store the header the server work returns, then close. If
// the work throws, the dialog stays open and m_after keeps its former value.
void OnlineDialog::accept()
{
    if (mode->count() == 0)
        return;
    platform::guarded([this] {
        m_after = waitForServer(
            m_context, QStringLiteral("Bringing %1 online\u2026").arg(databaseDisplayName(database->text())),
            [server = maintenanceServer(m_context), db = database->text().toStdString(),
             m = chosenMode()](platform::WorkControl&) { return maintenance::bringOnline(server, db, m).header; });
        QDialog::accept();
    });
}

// The pause covers reading, dialog and message. A failure while reading the state leaves as an
// exception before the dialog is built.
void ShowShutdown(const ActionContext& context, const QString& databasePath)
{
    PollingPause pause(*context.polling);
    const State now = readState(context, databasePath, true);
    // The dialog would have an empty mode box in this case.
    if (now.header.shutdown == fb::ShutdownMode::Full) {
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("%1 is in full shutdown already: there is no stricter mode.")
                                  .arg(databaseDisplayName(databasePath)),
                              platform::Ok, context.owner);
        return;
    }
    ShutdownDialog dialog(context, databasePath, now.header, now.attachments, context.owner);
    // Ends the modal loop when the session ends. The result is then Rejected, so no state is told.
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted)
        tellState(databasePath, dialog.after(), context.owner);
}

void ShowOnline(const ActionContext& context, const QString& databasePath)
{
    PollingPause pause(*context.polling);
    // The online dialog shows no attachments, so they are not read.
    const State now = readState(context, databasePath, false);
    // Nothing is milder than Normal, so the dialog would have no mode to offer.
    if (now.header.shutdown == fb::ShutdownMode::Normal) {
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("%1 is online already.").arg(databaseDisplayName(databasePath)),
                              platform::Ok, context.owner);
        return;
    }
    OnlineDialog dialog(context, databasePath, now.header, context.owner);
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted)
        tellState(databasePath, dialog.after(), context.owner);
}

} // namespace actions
