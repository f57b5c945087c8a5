// Not a test: opens the database menu, the transaction health dialog and the sessions window
// of the main window on a server and saves pictures of them:
//   show_health OUTDIR SERVER DATABASE   (login from ISC_USER/ISC_PASSWORD; run under xvfb-run)
// An isql session holds a snapshot transaction and another runs a long statement, so that
// the dialog names a holder and the window shows work and a running statement.
#include "actions/SessionsWindow.h"
#include "actions/TransactionHealthDlg.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/SessionsModel.h"
#include "platform/ScreenFit.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// Drives the real main window through its widgets while two isql processes and one attachment of
// its own keep the server busy, and grabs pictures between the steps. The isql sessions come
// first, as they need time to attach; then the form connects, the database's tree entry is found,
// and the menu, the health dialog and the sessions window follow. The output folder is shared
// through this variable, which lets the menu's timer code use it without a capture. The isql
// processes are killed at the end.
QString out;

void shoot(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    w->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The caller owns the process. Its input channel stays open after the script is written, so isql
// waits for more and keeps its attachment; closing the channel would end the session.
QProcess* isql(const QString& database, const QByteArray& input)
{
    auto* p = new QProcess;
    p->start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), database});   // login from ISC_USER / ISC_PASSWORD
    p->waitForStarted();
    p->write(input);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    if (argc < 4) {
        std::fprintf(stderr, "usage: show_health OUTDIR SERVER DATABASE\n");
        return 2;
    }
    out = QString::fromLocal8Bit(argv[1]);
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString database = QString::fromLocal8Bit(argv[3]);
    const QString connection = server + QLatin1Char(':') + database;

    QProcess* holder = isql(connection, "set transaction snapshot;\nselect count(*) from rdb$relations;\n");
    QProcess* worker = isql(connection, "set term ^;\nexecute block returns (n bigint) as begin n = 0; while (n < "
                                        "300000000) do n = n + 1; suspend; end^\nset term ;^\n");
    fb::Login login{std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA",
                    std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : ""};
    fb::Attachment busy = fb::Attachment::open(connection.toStdString(), login);

    TVigiloFrm form;
    form.setGeometry(0, 0, 900, 600);
    form.show();
    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(server);
    form.passWordEdit()->setText(QString::fromStdString(login.password));
    form.connectBtn()->click();
    form.stopBtn()->click();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < form.attachedDatabasesNode()->childCount(); ++i)
        if (form.attachedDatabasesNode()->child(i)->text(0) == database)
            node = form.attachedDatabasesNode()->child(i);
    if (!node) {
        std::fprintf(stderr, "the database is not in the tree\n");
        return 3;
    }
    QTest::qWait(1500);   // isql attaches and starts its transaction

    // The menu, by the mouse on the database's entry.
    const QPoint at = form.treeView()->visualItemRect(node).center();
    QTimer::singleShot(300, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/menu.png"));
        menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, form.treeView()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.treeView()->viewport(), &click);

    const actions::ActionContext context = form.actionContext();
    actions::TransactionHealthDlg* dialog = actions::ShowTransactionHealth(context, database);
    dialog->adjustSize();
    shoot(dialog, QStringLiteral("health"));
    dialog->spnGapWarning->setValue(1);
    shoot(dialog, QStringLiteral("health_warning"));

    actions::SessionsWindow* sessions = actions::ShowSessions(context, database);
    {
        fb::Transaction tr(busy, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select count(*) from rdb$fields a cross join rdb$relations b");
        q.fetch();
    }
    QSignalSpy refreshed(sessions, &actions::SessionsWindow::refreshed);
    sessions->RefreshCmd->trigger();
    refreshed.wait(20'000);
    sessions->tblSessions->sortByColumn(health::SessionsModel::ColSequentialReads, Qt::DescendingOrder);
    for (int r = 0; r < sessions->model().rowCount(); ++r)
        if (!sessions->model().sessionAt(r).statements.empty())
            sessions->selectAttachment(sessions->model().sessionAt(r).attachment.id);
    shoot(sessions, QStringLiteral("sessions"));
    // The window as it opened, on the screen.
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/sessions_screen.png"));

    for (QProcess* p : {holder, worker}) {
        p->kill();
        p->waitForFinished();
        delete p;
    }
    return 0;
}
