#include "actions/ValidationDialog.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "fb/Error.h"
#include "maintenance/DatabaseState.h"
#include "maintenance/Validation.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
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

namespace actions {

ValidationDialog::ValidationDialog(const QString& databasePath, std::optional<int> attachments, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ValidationDialog"));
    setWindowTitle(QStringLiteral("Validate"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = new QLineEdit(databasePath, this);
    database->setObjectName(QStringLiteral("database"));
    database->setReadOnly(true);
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

    const bool others = attachments && *attachments > 0;
    (others ? onlineValidation : fullValidation)->setChecked(true);
    auto follow = [this] {
        for (QCheckBox* box : {records, readOnly, ignoreChecksums})
            box->setEnabled(fullValidation->isChecked());
    };
    connect(fullValidation, &QRadioButton::toggled, this, follow);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

fb::ValidationOptions ValidationDialog::options() const
{
    fb::ValidationOptions o;
    o.full = records->isChecked();
    o.readOnly = readOnly->isChecked();
    o.ignoreChecksums = ignoreChecksums->isChecked();
    return o;
}

bool ValidationDialog::online() const { return onlineValidation->isChecked(); }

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
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool online = dialog.online();
    auto* window = new TfrmVerbose(context.owner);
    window->setSubject(databaseDisplayName(databasePath)
                       + (online ? QStringLiteral(": Online validation") : QStringLiteral(": Validation")));
    window->showPlainText();
    window->show();
    window->lines().Clear();
    new MaintenanceRun(
        window,
        QStringLiteral("%1 of %2 - Server %3")
            .arg(online ? QStringLiteral("Online validation") : QStringLiteral("Validation"), databasePath,
                 QString::fromStdString(context.serverName)),
        online ? QStringLiteral("Online validation") : QStringLiteral("Validation"), context.polling,
        [server = maintenanceServer(context), database = databasePath.toStdString(), options = dialog.options(),
         online](maintenance::Observer& observer) {
            return maintenance::runValidation(server, database, options, online, observer).summary;
        },
        [](const QString& message) { platform::showError(message); });
}

} // namespace actions
