/*
 * Asks for a backup file, a target database and options, has the server check them, and then runs
 * the restore with its output in a text window. The dialog only collects and checks: accept()
 * validates the options, asks the server about both paths and gets the user's consent before
 * overwriting. ShowRestore reads the boxes after the dialog was accepted and copies them into a
 * MaintenanceRun, which goes on after the dialog is gone.
 */
#include "actions/RestoreDialog.h"

#include "actions/BackupDialog.h"
#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "fb/Error.h"
#include "maintenance/Restore.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "textview/IBVerboseFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace actions {

namespace {

// Replaces the extension with .fbk, or appends it if the name has none: "/data/emp.fdb" gives
// "/data/emp.fbk", and "employee" gives "employee.fbk".
QString backupBeside(const QString& databasePath)
{
    QString name = databasePath;
    // Both separators count, because the path is the server's and may be written in the manner of
    // another system than the one this program runs on.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot has to lie in the file name and not be its first character. In "/data.d/emp" the dot
    // at 5 is before the separator at 7, so nothing is cut; "/data/.fdb" keeps its name and
    // becomes "/data/.fdb.fbk".
    if (dot > cut + 1)
        name.truncate(dot);
    return name + QStringLiteral(".fbk");
}

} // namespace

// Lays out the boxes and suggests a backup file; the server is first asked when the user presses
// OK.
RestoreDialog::RestoreDialog(const ActionContext& context, const QString& databasePath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("RestoreDialog"));
    setWindowTitle(QStringLiteral("Restore"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    // The backup this run of the program made last of the database, else one beside it.
    const QString made = lastBackup(context, databasePath);
    file = new QLineEdit(made.isEmpty() ? backupBeside(databasePath) : made, this);
    file->setObjectName(QStringLiteral("file"));
    file->setMinimumWidth(file->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 56);
    database = new QLineEdit(databasePath, this);
    database->setObjectName(QStringLiteral("database"));
    replace = new QCheckBox(QStringLiteral("&Replace the database if it exists"), this);
    replace->setObjectName(QStringLiteral("replace"));
    auto* note = new QLabel(QStringLiteral("Paths on the server. A replaced database is first restored into a copy "
                                           "beside it and replaced only once that has completed."),
                            this);
    note->setWordWrap(true);

    auto* paths = new QFormLayout;
    paths->addRow(QStringLiteral("Backup &file:"), file);
    paths->addRow(QStringLiteral("&Database:"), database);
    paths->addRow(QString(), replace);
    paths->addRow(QString(), note);

    auto* group = new QGroupBox(QStringLiteral("Options"), this);
    pageSize = new QComboBox(group);
    pageSize->setObjectName(QStringLiteral("pageSize"));
    // The item's data is what options() reads, and 0 stands for the backup's own page size; the
    // caption is only for display.
    pageSize->addItem(QStringLiteral("As in the backup"), 0);
    for (int size : {4096, 8192, 16384})
        pageSize->addItem(QString::number(size), size);
    pageBuffers = new QLineEdit(group);
    pageBuffers->setObjectName(QStringLiteral("pageBuffers"));
    pageBuffers->setPlaceholderText(QStringLiteral("As in the backup"));
    deactivateIndexes = new QCheckBox(QStringLiteral("Deactivate &indexes"), group);
    noValidityChecks = new QCheckBox(QStringLiteral("No &validity checks"), group);
    oneAtATime = new QCheckBox(QStringLiteral("&One table at a time (commit after each)"), group);
    useAllSpace = new QCheckBox(QStringLiteral("Use all &space (fill the data pages)"), group);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("&Page size:"), pageSize);
    form->addRow(QStringLiteral("Page &buffers:"), pageBuffers);
    for (QCheckBox* box : {deactivateIndexes, noValidityChecks, oneAtATime, useAllSpace})
        form->addRow(QString(), box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("&Restore"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RestoreDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(paths);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // Fixes the dialog to the size its contents ask for, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    file->setFocus();
}

// Called twice: by accept() only for its errors, and by ShowRestore for the values. It changes
// nothing in the dialog, so both calls see the same boxes.
fb::RestoreOptions RestoreDialog::options() const
{
    fb::RestoreOptions o;
    o.pageSize = pageSize->currentData().toInt();
    const QString buffers = pageBuffers->text().trimmed();
    // A blank box leaves the page buffers at the default of RestoreOptions.
    if (!buffers.isEmpty()) {
        bool ok = false;
        // Parsed to 64 bits and held against the limits before the cast, so a number too large for
        // an int is refused and not cut off. "-1" and "12a" are refused too, while a number
        // between 0 and the minimum passes here and is left to checkRestoreOptions.
        const qlonglong n = buffers.toLongLong(&ok);
        if (!ok || n < 0 || n > fb::MaxPageBuffers)
            throw fb::Error(0, "Page buffers are a whole number: 0 (as in the backup) or from "
                                   + std::to_string(fb::MinPageBuffers) + ", not " + buffers.toStdString());
        o.pageBuffers = static_cast<int>(n);
    }
    o.deactivateIndexes = deactivateIndexes->isChecked();
    o.noValidityChecks = noValidityChecks->isChecked();
    o.oneAtATime = oneAtATime->isChecked();
    o.useAllSpace = useAllSpace->isChecked();
    maintenance::checkRestoreOptions(o);
    return o;
}

// The checks run from cheap to costly: options, then the server, then the question. A throw or a
// No leaves the lambda before QDialog::accept, and the dialog stays open with its boxes as they
// are.
void RestoreDialog::accept()
{
    platform::guarded([this] {
        options();   // says what is wrong before anything goes to the server
        // The trimmed paths are written back because ShowRestore takes them from the boxes later;
        // the restore then uses exactly the text that was checked.
        file->setText(file->text().trimmed());
        database->setText(database->text().trimmed());
        // The work gets copies of the texts and the check box, so it doesn't touch the widgets
        // while it waits for the server.
        const maintenance::RestoreTarget target = waitForServer(
            m_context, QStringLiteral("Checking the backup file and the database\u2026"),
            [server = maintenanceServer(m_context), backup = file->text().toStdString(),
             db = database->text().toStdString(), replacing = replace->isChecked()](platform::WorkControl&) {
                return maintenance::checkRestore(server, backup, db, replacing);
            });
        // Can only be asked after the check, which tells whether the database exists and which
        // file it is. One arg() call fills all three places at once, so a path containing "%2" is
        // not taken for a place of its own.
        if (target.exists
            && !platform::confirm(
                QStringLiteral("Replace the database %1?\n\nThe file %2 on the server is overwritten with the content "
                               "of the backup %3; what the database holds now is lost.\n\nIt is replaced only once "
                               "the backup has been restored completely into a copy beside it.")
                    .arg(database->text(), QString::fromStdString(target.file), file->text()),
                this))
            return;
        QDialog::accept();
    });
}

void ShowRestore(const ActionContext& context, const QString& databasePath)
{
    // Ends when this function returns, shortly after the restore was started; the run is therefore
    // given context.polling for itself.
    PollingPause pause(*context.polling);
    RestoreDialog dialog(context, databasePath, context.owner);
    // The end of the session closes the dialog like Cancel, and nothing is restored.
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Window and run are created with new because the restore goes on after this function has
    // returned.
    auto* window = new TfrmVerbose(context.owner);
    window->setSubject(
        QStringLiteral("%1: Restore from %2").arg(databaseDisplayName(dialog.database->text()), dialog.file->text()));
    window->showPlainText();
    window->show();
    // Emptied before the run is created, so that this can't remove lines the run has written.
    window->lines().Clear();
    // Everything the restore needs is copied into the lambda here, since the dialog is destroyed
    // on return. options() can throw, but the same boxes passed it in accept().
    auto* run = new MaintenanceRun(
        window,
        QStringLiteral("Restore of %1 to %2 - Server %3")
            .arg(dialog.file->text(), dialog.database->text(), QString::fromStdString(context.serverName)),
        QStringLiteral("Restore"), context.polling,
        [server = maintenanceServer(context), file = dialog.file->text().toStdString(),
         database = dialog.database->text().toStdString(), options = dialog.options(),
         replacing = dialog.replace->isChecked()](maintenance::Observer& observer) {
            return maintenance::runRestore(server, file, database, options, replacing, observer).summary;
        },
        [](const QString& message) { platform::showError(message); });
    // The earlier registration concerned the dialog; from here on the end of the session has to
    // reach the run.
    whenSessionEnds(context, run, [run] { run->stopDisconnected(); });
}

} // namespace actions
