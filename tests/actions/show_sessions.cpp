// Not a test: opens the sessions window of the main window on a database of a Firebird 4 or 5
// server and saves pictures of it:
//   show_sessions OUTDIR DATABASE   (server from VIGILO_SERVER, login from ISC_USER/ISC_PASSWORD;
//                                    run under xvfb-run)
// Beside the window's own attachment: one that is idle with an idle timeout and a time zone of
// its own, one with a statement timeout that runs a long procedure, and an isql-fb whose client
// configuration turns wire encryption off.
#include "actions/SessionsWindow.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/SessionsModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

QString out;

void shoot(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(300);
    w->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* serverVariable = std::getenv("VIGILO_SERVER");
    if (argc < 3 || !serverVariable) {
        std::fprintf(stderr, "usage: VIGILO_SERVER=HOST/PORT show_sessions OUTDIR DATABASE\n");
        return 2;
    }
    out = QString::fromLocal8Bit(argv[1]);
    const QString server = QString::fromLocal8Bit(serverVariable);
    const QString database = QString::fromLocal8Bit(argv[2]);
    const std::string connection = (server + QLatin1Char(':') + database).toStdString();
    fb::Login login{std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA",
                    std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : ""};

    fb::Attachment idle = fb::Attachment::open(connection, login);
    fb::Attachment busy = fb::Attachment::open(connection, login);
    {
        fb::Transaction tr(idle);
        fb::executeImmediate(tr, "create or alter procedure spin returns (n bigint) as declare x integer; begin "
                                 "n = 0; while (n < 2000000000) do begin select count(*) from rdb$database into :x; "
                                 "n = n + 1; end suspend; end");
        tr.commit();
    }
    {
        fb::Transaction tr(idle);
        fb::executeImmediate(tr, "set session idle timeout 30 minute");
        fb::executeImmediate(tr, "set time zone 'America/Sao_Paulo'");
        tr.commit();
    }
    {
        fb::Transaction tr(busy);
        fb::executeImmediate(tr, "set statement timeout 10 minute");
        tr.commit();
    }
    std::thread runner([&busy] {
        try {
            fb::Transaction tr(busy, fb::Transaction::Mode::ReadOnlyCommitted);
            fb::Statement q(tr, "select n from spin");
            q.fetch();
        } catch (const fb::Error&) {
            // cancelled at the end
        }
    });

    // A client whose own configuration turns the wire's encryption off.
    QTemporaryDir clientRoot;
    QFile conf(clientRoot.filePath(QStringLiteral("firebird.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write("WireCrypt = Disabled\n");
    conf.close();
    QProcess plain;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), clientRoot.path());
    plain.setProcessEnvironment(env);
    plain.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QString::fromStdString(connection)});
    plain.waitForStarted();
    plain.write("select count(*) from rdb$relations;\n");

    TVigiloFrm form;
    form.setGeometry(0, 0, 900, 600);
    form.show();
    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(server);
    form.passWordEdit()->setText(QString::fromStdString(login.password));
    form.connectBtn()->click();
    form.stopBtn()->click();
    QTest::qWait(1500);   // isql-fb attaches

    actions::SessionsWindow* sessions = actions::ShowSessions(form.actionContext(), database);
    QSignalSpy refreshed(sessions, &actions::SessionsWindow::refreshed);
    sessions->RefreshCmd->trigger();
    refreshed.wait(20'000);
    for (int r = 0; r < sessions->model().rowCount(); ++r)
        if (!sessions->model().sessionAt(r).statements.empty() && !sessions->model().sessionAt(r).attachment.own)
            sessions->selectAttachment(sessions->model().sessionAt(r).attachment.id);
    shoot(sessions, QStringLiteral("sessions"));
    // The columns of Firebird 4 and 5, scrolled into view.
    QTableView* table = sessions->tblSessions;
    table->scrollTo(table->model()->index(0, health::SessionsModel::ColTimeZone));
    shoot(sessions, QStringLiteral("sessions_newer_columns"));

    busy.cancelOperation();
    runner.join();
    plain.kill();
    plain.waitForFinished();
    return 0;
}
