#include "actions/ValidationDialog.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "fb/Error.h"
#include "maintenance/DatabaseState.h"
#include "maintenance/Validation.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "textview/IBVerboseFrm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace actions {

// An attachment count without a value means that it could not be read, which is different from 0.
ValidationDialog::ValidationDialog(const QString& databasePath, std::optional<int> attachments, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ValidationDialog"));
    setWindowTitle(QStringLiteral("Validate"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = new QLineEdit(databasePath, this);
    database->setObjectName(QStringLiteral("database"));
    database->setReadOnly(true);
    // Room for about 48 characters of the path; a longer one can be scrolled, as the field is
    // read-only but not disabled.
    database->setMinimumWidth(database->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    attachmentsLabel = new QLabel(this);
    attachmentsLabel->setObjectName(QStringLiteral("attachments"));
    attachmentsLabel->setText(attachmentsText(attachments));
    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("&Database:"), database);
    top->addRow(QStringLiteral("Attachments:"), attachmentsLabel);

    auto* kind = new QGroupBox(QStringLiteral("Validation"), this);
    fullValidation = new QRadioButton(QStringLiteral("&Full validation (needs the database to itself)"), kind);
    records = new QCheckBox(QStringLiteral("&Records and their fragments too"), kind);
    readOnly = new QCheckBox(QStringLiteral("Read &only: change nothing (else pages that belong to nothing are "
                                            "released)"),
                             kind);
    ignoreChecksums = new QCheckBox(QStringLiteral("&Ignore checksums"), kind);
    onlineValidation = new QRadioButton(QStringLiteral("O&nline validation of tables and indexes (while the "
                                                       "database is in use)"),
                                        kind);
    // The preset is a thorough check that changes nothing; releasing pages takes a deliberate
    // untick.
    records->setChecked(true);
    readOnly->setChecked(true);
    auto* kindLayout = new QVBoxLayout(kind);
    kindLayout->addWidget(fullValidation);
    for (QCheckBox* box : {records, readOnly, ignoreChecksums}) {
        auto* indented = new QHBoxLayout;
        indented->addSpacing(20);
        indented->addWidget(box);
        kindLayout->addLayout(indented);
    }
    kindLayout->addWidget(onlineValidation);
    auto* note = new QLabel(QStringLiteral("Damaged records are never mended here."), this);

    // Two other attachments preselect the online validation; none, or an unknown number,
    // preselects the full one. The user can still choose either.
    const bool others = attachments && *attachments > 0;
    (others ? onlineValidation : fullValidation)->setChecked(true);
    // The three switches apply to the full validation only. Disabled boxes keep their ticks, so
    // changing the kind back and forth loses nothing.
    auto follow = [this] {
        for (QCheckBox* box : {records, readOnly, ignoreChecksums})
            box->setEnabled(fullValidation->isChecked());
    };
    // One signal is enough: the two radio buttons share a parent and exclude each other, so
    // choosing either toggles this one.
    connect(fullValidation, &QRadioButton::toggled, this, follow);
    // The preselection was made before the connection, so the first state has to be set by hand.
    follow();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("&Validate"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(kind);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The dialog keeps the size its contents need and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The full option comes from the records box, not from the button for full validation; online()
// tells the kind. Ticks of disabled boxes are reported too, so a caller has to look at both.
fb::ValidationOptions ValidationDialog::options() const
{
    fb::ValidationOptions o;
    o.full = records->isChecked();
    o.readOnly = readOnly->isChecked();
    o.ignoreChecksums = ignoreChecksums->isChecked();
    return o;
}

bool ValidationDialog::online() const { return onlineValidation->isChecked(); }

namespace {

// Streams one validation into a new text window of the context's owner. A full validation the
// server refused because others are attached says why and offers the online validation, which
// then runs in a window of its own.
void startValidation(const ActionContext& context, const QString& databasePath, const fb::ValidationOptions& options,
                     bool online)
{
    auto* window = new TfrmVerbose(context.owner);
    window->setSubject(databaseDisplayName(databasePath)
                       + (online ? QStringLiteral(": Online validation") : QStringLiteral(": Validation")));
    window->showPlainText();
    window->show();
    window->lines().Clear();
    // Set on the run's thread when the server refused, read on the window's once the run ended.
    auto refused = std::make_shared<std::atomic<bool>>(false);
    auto* run = new MaintenanceRun(
        window,
        QStringLiteral("%1 of %2 - Server %3")
            .arg(online ? QStringLiteral("Online validation") : QStringLiteral("Validation"), databasePath,
                 QString::fromStdString(context.serverName)),
        online ? QStringLiteral("Online validation") : QStringLiteral("Validation"), context.polling,
        [server = maintenanceServer(context), database = databasePath.toStdString(), options, online,
         refused](maintenance::Observer& observer) {
            try {
                return maintenance::runValidation(server, database, options, online, observer).summary;
            } catch (const maintenance::ValidationRefused&) {
                *refused = true;
                throw;
            }
        },
        [context, databasePath, window, refused](const QString& message) {
            if (!*refused) {
                platform::showError(message);
                return;
            }
            const QString question =
                platform::errorDisplayText(message)
                + QStringLiteral("\n\nValidate it online instead? The online validation checks tables and indexes "
                                 "while the database is in use.");
            const platform::MsgButton answer = platform::dialogs().message(
                window, {platform::MsgKind::AppError, platform::messageCaption(platform::MsgKind::AppError), question,
                         platform::Yes | platform::No});
            if (answer == platform::Yes && !context.sessionEnded())
                startValidation(context, databasePath, {}, true);
        });
    whenSessionEnds(context, run, [run] { run->stopDisconnected(); });
}

} // namespace

void ShowValidation(const ActionContext& context, const QString& databasePath)
{
    PollingPause pause(*context.polling);
    std::optional<int> attachments;
    try {
        attachments = waitForServer(context, QStringLiteral("Reading the attachments of %1\u2026").arg(databaseDisplayName(databasePath)),
                                    [server = maintenanceServer(context), db = databasePath.toStdString()](platform::WorkControl&) {
                                        return maintenance::attachmentsNow(server, db, maintenance::readHeader(server, db));
                                    });
    } catch (const fb::Error&) {
        // The dialog says it does not know; the validation itself reports what is wrong.
    }
    ValidationDialog dialog(databasePath, attachments, context.owner);
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    startValidation(context, databasePath, dialog.options(), dialog.online());
}

} // namespace actions
