// Opens the maintenance dialogs of the database menu on a server and saves pictures of the
// screen: show_maintenance OUTDIR SERVER DATABASE BACKUPFILE [STOPCOMMAND] (login from
// ISC_USER and ISC_PASSWORD; run it under xvfb-run). Each dialog as it opens, and the text
// window of a backup once it has ended, Restore again; then the database is shut down and
// brought online again. With STOPCOMMAND (a shell command that stops the server) the backup is
// cut by it once 100 of its lines have come instead: the window and the error box, and nothing after.
#include "actions/BackupDialog.h"
#include "actions/DatabaseMenu.h"
#include "actions/MaintenanceRun.h"
#include "actions/PropertiesDialog.h"
#include "actions/RestoreDialog.h"
#include "actions/ShutdownDialog.h"
#include "actions/ValidationDialog.h"
#include "platform/ScreenFit.h"
#include "textview/IBVerboseFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QString out;

struct NoPolling : PollingControl {
    void beginPollingPause() override {}
    void endPollingPause() override {}
};

void shoot(const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name);
}

// Runs the code; the first modal widget of type D it opens gets the action.
template <typename D>
void whenModal(const std::function<void(D*)>& action, const std::function<void()>& code)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<D*>(QApplication::activeModalWidget()); modal && modal->isVisible()) {
            poll.stop();
            action(modal);
        }
    });
    poll.start(50);
    code();
}

void choose(const char* entry, const actions::ActionContext& context, const QString& database)
{
    for (const actions::DatabaseMenuEntry& e : actions::databaseMenuEntries())
        if (e.text == QString::fromUtf8(entry))
            e.run(context, database);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    if (argc < 5)
        return 2;
    out = QString::fromLocal8Bit(argv[1]);
    const QString database = QString::fromLocal8Bit(argv[3]);
    QMainWindow owner;
    owner.resize(900, 600);
    owner.show();
    NoPolling polling;
    actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, argv[2], {}};
    context.login.user = std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA";
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        context.login.password = pw;

    auto reject = [](const QString& name) { return [name](QDialog* d) { shoot(name); d->reject(); }; };
    whenModal<QDialog>(reject(QStringLiteral("restore.png")), [&] { choose("Restore\u2026", context, database); });
    whenModal<QDialog>(reject(QStringLiteral("validate.png")), [&] { choose("Validate\u2026", context, database); });
    whenModal<QDialog>(reject(QStringLiteral("shutdown.png")), [&] { choose("Shutdown\u2026", context, database); });
    whenModal<QDialog>(reject(QStringLiteral("properties.png")),
                       [&] { choose("Properties\u2026", context, database); });
    whenModal<actions::BackupDialog>(
        [&](actions::BackupDialog* d) {
            d->file->setText(QString::fromLocal8Bit(argv[4]));
            shoot(QStringLiteral("backup.png"));
            d->accept();
        },
        [&] { choose("Backup\u2026", context, database); });
    auto* window = owner.findChild<TfrmVerbose*>();
    auto* run = window ? window->findChild<actions::MaintenanceRun*>() : nullptr;
    if (argc > 5 && window && run) {
        bool stopped = false;
        QTimer cut;
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (!stopped && window->lines().Count() > 100) {
                stopped = true;
                QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLocal8Bit(argv[5])});
            }
        });
        cut.start(0);
        // The error box of the failure: its picture with the window behind it, then OK.
        QTimer box;
        QObject::connect(&box, &QTimer::timeout, [&] {
            if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); b && b->isVisible()) {
                box.stop();
                window->resize(1000, 600);
                shoot(QStringLiteral("backup_cut_error.png"));
                b->accept();
            }
        });
        box.start(50);
        while (!run->hasEnded())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        window->resize(1000, 600);
        shoot(QStringLiteral("backup_cut_window.png"));
        return 0;
    }
    while (run && !run->hasEnded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (window)
        window->resize(900, 600);
    shoot(QStringLiteral("backup_window.png"));
    if (window)
        window->close();
    // Restore offers the backup just made.
    whenModal<QDialog>(reject(QStringLiteral("restore_after_backup.png")),
                       [&] { choose("Restore\u2026", context, database); });

    // The message that says the state afterwards: its picture, then OK.
    QTimer messages;
    QObject::connect(&messages, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            shoot(QStringLiteral("state_message.png"));
            box->accept();
        }
    });
    messages.start(50);
    whenModal<actions::ShutdownDialog>(
        [](actions::ShutdownDialog* d) {
            // The harshest: a full shutdown that forces those attached off at once.
            d->mode->setCurrentIndex(d->mode->count() - 1);
            d->force->setChecked(true);
            d->seconds->setValue(0);
            d->okButton->click();
        },
        [&] { choose("Shutdown\u2026", context, database); });
    whenModal<actions::OnlineDialog>(
        [](actions::OnlineDialog* d) {
            shoot(QStringLiteral("online.png"));
            d->okButton->click();
        },
        [&] { choose("Bring online\u2026", context, database); });
    return 0;
}
