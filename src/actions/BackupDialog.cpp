/*
 * Asks for the file and the options of a database backup, then runs the backup with its output in
 * a text window. ShowBackup leads the way: it shows the dialog, and on acceptance hands the
 * dialog's values to a MaintenanceRun. The dialog's accept asks the server about the file before
 * it closes, so an accepted dialog holds a trimmed path and the answer on overwriting. A backup
 * that ends without failing is remembered for its server and database while the program runs, and
 * lastBackup looks it up.
 */
#include "actions/BackupDialog.h"

#include "actions/DatabaseWork.h"
#include "actions/MaintenanceRun.h"
#include "maintenance/Backup.h"
#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "textview/IBVerboseFrm.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHash>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace actions {

BackupDialog::BackupDialog(const ActionContext& context, const QString& databasePath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("BackupDialog"));
    setWindowTitle(QStringLiteral("Backup"));
    setWindowIcon(pictures::treeIcon(monitor::PicDatabase));

    database = new QLineEdit(databasePath, this);
    database->setObjectName(QStringLiteral("database"));
    database->setReadOnly(true);
    file = new QLineEdit(suggestedFile(databasePath, QDateTime::currentDateTime()), this);
    file->setObjectName(QStringLiteral("file"));
    // The layout's fixed size constraint keeps the user from resizing the dialog, so this minimum
    // decides how much of a long path can be seen.
    file->setMinimumWidth(file->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 56);
    auto* fileNote = new QLabel(QStringLiteral("A path on the server: the server writes the file."), this);
    fileNote->setWordWrap(true);

    auto* paths = new QFormLayout;
    paths->addRow(QStringLiteral("&Database:"), database);
    paths->addRow(QStringLiteral("Backup &file:"), file);
    paths->addRow(QString(), fileNote);

    auto* group = new QGroupBox(QStringLiteral("Options"), this);
    noGarbageCollection = new QCheckBox(QStringLiteral("No &garbage collection"), group);
    ignoreChecksums = new QCheckBox(QStringLiteral("&Ignore checksums"), group);
    metadataOnly = new QCheckBox(QStringLiteral("&Metadata only (no rows)"), group);
    transportable = new QCheckBox(QStringLiteral("&Transportable (readable by a server on any kind of machine)"), group);
    transportable->setChecked(true);
    auto* boxes = new QVBoxLayout(group);
    for (QCheckBox* box : {noGarbageCollection, ignoreChecksums, metadataOnly, transportable})
        boxes->addWidget(box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("&Back up"));
    // Goes to this class's accept, which can leave the dialog open; Cancel goes straight to
    // QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &BackupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(paths);
    layout->addWidget(group);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    file->setFocus();
}

QString BackupDialog::suggestedFile(const QString& databasePath, const QDateTime& now)
{
    // Both separators count, because the path is the server's and may follow another system's
    // rules. For /data/stock.fdb the cut is 5, the folder /data/ and the name stock.fdb. Without a
    // separator the cut is -1: the folder is empty and the name is the whole path.
    const qsizetype cut = std::max(databasePath.lastIndexOf(QLatin1Char('/')), databasePath.lastIndexOf(QLatin1Char('\\')));
    const QString folder = databasePath.left(cut + 1);
    QString name = databasePath.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes, and a name that begins with its only dot is kept whole, so the
    // name never becomes empty here.
    if (dot > 0)
        name.truncate(dot);
    return folder + name + now.toString(QStringLiteral("-yyyyMMdd-HHmm")) + QStringLiteral(".fbk");
}

fb::BackupOptions BackupDialog::options() const
{
    fb::BackupOptions o;
    o.noGarbageCollection = noGarbageCollection->isChecked();
    o.ignoreChecksums = ignoreChecksums->isChecked();
    o.metadataOnly = metadataOnly->isChecked();
    // The box is worded the other way round from the option: ticked, as at the start, means
    // nonTransportable is false.
    o.nonTransportable = !transportable->isChecked();
    return o;
}

// Each return below leaves only the lambda, without reaching QDialog::accept, so the dialog stays
// open for another file name.
void BackupDialog::accept()
{
    platform::guarded([this] {
        const std::string target = file->text().trimmed().toStdString();
        if (target.empty()) {
            platform::showError(QStringLiteral("Name the backup file: a path on the server"));
            return;
        }
        // Puts the trimmed path back, because ShowBackup reads the box again after the dialog
        // closes: the file backed up to is then the file checked here.
        file->setText(QString::fromStdString(target));
        const maintenance::BackupTarget found = waitForServer(
            m_context, QStringLiteral("Checking the backup file\u2026"),
            [server = maintenanceServer(m_context), db = database->text().toStdString(), target](platform::WorkControl&) {
                return maintenance::checkBackupFile(server, db, target);
            });
        // Cleared at each attempt, so that a consent to overwrite applies only to the file just
        // checked.
        m_overwrite = false;
        if (found == maintenance::BackupTarget::ExistingFile) {
            if (!platform::confirm(QStringLiteral("The file %1 exists on the server. Replace it with this backup?\n"
                                                  "Should the backup fail, the file is lost as well.")
                                       .arg(file->text()),
                                   this))
                return;
            m_overwrite = true;
        }
        QDialog::accept();
    });
}

namespace {

// Which server and database a remembered backup belongs to.
QString backupKey(const ActionContext& context, const QString& databasePath)
{
    // The line breaks keep the parts apart: without them, server "ab" with path "c" and server "a"
    // with path "bc" would share a key. The server name is trimmed, the path is used as given.
    return QString::number(static_cast<int>(context.protocol)) + QLatin1Char('\n')
        + QString::fromStdString(context.serverName).trimmed() + QLatin1Char('\n') + databasePath;
}

QHash<QString, QString>& backupsMade()
{
    // Made at the first call and kept until the program ends; nothing is written to disk.
    static QHash<QString, QString> made;   // the window's thread only
    return made;
}

} // namespace

QString lastBackup(const ActionContext& context, const QString& databasePath)
{
    // Gives an empty string when no backup of this database is remembered.
    return backupsMade().value(backupKey(context, databasePath));
}

void ShowBackup(const ActionContext& context, const QString& databasePath)
{
    // context.polling must not be null. This pause ends with the function, while the backup can go
    // on after it, so the run is given polling as well.
    PollingPause pause(*context.polling);
    BackupDialog dialog(context, databasePath, context.owner);
    // If the session ends while the dialog is open, it closes as if cancelled and no backup is
    // started.
    whenSessionEnds(context, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto* window = new TfrmVerbose(context.owner);
    window->setSubject(QStringLiteral("%1: Backup to %2").arg(databaseDisplayName(databasePath), dialog.file->text()));
    window->showPlainText();
    window->show();
    window->lines().Clear();
    // The run can outlive this function and its dialog, so its work captures copies of the
    // strings, the options and the overwrite answer.
    const std::string database = databasePath.toStdString();
    const std::string file = dialog.file->text().toStdString();
    auto* run = new MaintenanceRun(
        window,
        QStringLiteral("Backup of %1 to %2 - Server %3")
            .arg(databasePath, dialog.file->text(), QString::fromStdString(context.serverName)),
        QStringLiteral("Backup"), context.polling,
        [server = maintenanceServer(context), database, file, options = dialog.options(),
         overwrite = dialog.overwrite()](maintenance::Observer& observer) {
            return maintenance::runBackup(server, database, file, options, overwrite, observer).summary;
        },
        [](const QString& message) { platform::showError(message); });
    whenSessionEnds(context, run, [run] { run->stopDisconnected(); });
    // The run is also the receiver, so the connection ends with it. The key and the file are
    // captured by value now; a later backup of the same database replaces the entry, and a failed
    // one leaves the earlier entry in place.
    QObject::connect(run, &MaintenanceRun::ended, run,
                     [run, key = backupKey(context, databasePath), file = dialog.file->text()] {
                         if (!run->failed())
                             backupsMade().insert(key, file);
                     });
}

} // namespace actions
