// Every action of the tree through a slow network: the time each takes from the double-click
// to its end, and the longest time the window did not repaint meanwhile, through a proxy that
// delays each direction by 10 ms (a good VPN) and by 150 ms (a far one). The window must
// never stop repainting for more than 100 ms, however slow the server's answers are.
//
//   bench_actions
//
// Runs on the server of scripts/bench. Questions are answered with Yes, modal windows are
// closed as soon as they show, and the statistics dialog runs its header report.
#include "DelayProxy.h"
#include "PaintClock.h"

#include "actions/DBStatistikFrm.h"
#include "actions/ServiceStream.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/ScriptedDialogs.h"
#include "textview/IBVerboseFrm.h"
#include "users/frmUserInformationU.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench actions\n", name);
        std::exit(2);
    }
    return v;
}

QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

bool streaming(const QObject& owner)
{
    for (const actions::ServiceStream* s : owner.findChildren<actions::ServiceStream*>())
        if (!s->hasEnded())
            return true;
    return false;
}

// Closes what the actions open modally once it shows, and runs the statistics dialog's
// header report to its end.
void closeWhatShows()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto* text = qobject_cast<TfrmVerbose*>(top); text && text->isModal())
            text->close();
        else if (auto* user = qobject_cast<TfrmUserInformation*>(top))
            user->reject();
        else if (auto* stats = qobject_cast<TFrmDBStatistik*>(top); stats && stats->property("run").isNull()) {
            stats->setProperty("run", true);
            QTimer::singleShot(0, stats, [stats] {
                stats->cbStats->setCurrentIndex(3);
                stats->BitBtnStartStatistik->click();
                while (streaming(*stats))
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                stats->BitBtn2->click();
            });
        }
    }
}

void run(const char* network, const char* name, TVigiloFrm& w, QTreeWidgetItem* node, PaintClock& clock)
{
    if (!node) {
        std::fprintf(stderr, "no tree entry for %s\n", name);
        std::exit(1);
    }
    QApplication::processEvents();
    w.treeView()->setCurrentItem(node);
    QElapsedTimer t;
    clock.startMeasuring();
    t.start();
    w.TreeViewDblClick();
    while (streaming(w))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    const qint64 stall = clock.stopMeasuring();
    std::printf("%-9s %-28s %10.0f %16lld%s\n", network, name, ms, static_cast<long long>(stall),
                stall > 100 ? "  > 100 ms" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = env("VIGILO_TEST_SERVER");   // localhost/PORT
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    if (host.rfind("localhost/", 0) != 0) {
        std::fprintf(stderr, "VIGILO_TEST_SERVER must be localhost/PORT\n");
        return 2;
    }
    const int port = std::stoi(host.substr(host.find('/') + 1));

    // A small database with a table, kept attached so that the server lists it.
    const std::string path = data + "/bench_actions.fdb";
    try {
        fb::Attachment::open(host + ":" + path, login).drop();
    } catch (const fb::Error&) {
    }
    fb::Attachment holder = fb::Attachment::create(host + ":" + path, login);
    {
        fb::Attachment setup = fb::Attachment::open(host + ":" + path, login);
        fb::Transaction tr(setup);
        fb::Statement(tr, "create table BENCHED (ID integer not null primary key, NAME varchar(40))").execute();
        tr.commit();
    }

    testsupport::ScriptedDialogs dialogs;   // Yes to every question, OK to every box
    PaintClock clock;
    clock.show();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, closeWhatShows);
    closer.start(20);

    std::printf("%-9s %-28s %10s %16s\n", "network", "action", "ms", "no repaint ms");
    for (int delay : {10, 150}) {
        DelayProxy proxy(port, std::chrono::milliseconds(delay), std::chrono::seconds(900));
        const std::string network = std::to_string(delay) + " ms";
        TVigiloFrm w;
        w.protocolCombo()->setCurrentIndex(3);
        w.serverNameEdit()->setEditText(QStringLiteral("localhost/%1").arg(proxy.port()));
        w.userNameEdit()->setText(QString::fromStdString(login.user));
        w.passWordEdit()->setText(QString::fromStdString(login.password));
        QElapsedTimer t;
        clock.startMeasuring();
        t.start();
        w.ConnectBtnClick();
        std::printf("%-9s %-28s %10.0f %16lld\n", network.c_str(), "connect and first refresh", t.nsecsElapsed() / 1e6,
                    static_cast<long long>(clock.stopMeasuring()));
        w.StopBtnClick();
        QTreeWidgetItem* db = childNamed(w.attachedDatabasesNode(), QString::fromStdString(path));
        QTreeWidgetItem* tables = childNamed(db, QStringLiteral("Tables"));
        run(network.c_str(), "table names", w, tables, clock);
        run(network.c_str(), "a table's DDL and templates", w, childNamed(tables, QStringLiteral("BENCHED")), clock);
        run(network.c_str(), "domains", w, childNamed(db, QStringLiteral("Domains")), clock);
        run(network.c_str(), "view all metadata", w, childNamed(db, QStringLiteral("View all Metadata")), clock);
        run(network.c_str(), "server log", w, childNamed(w.serverPropertiesNode(), QStringLiteral("View Logfile")), clock);
        run(network.c_str(), "statistics (header)", w, childNamed(db, QStringLiteral("DB Statistik")), clock);
        run(network.c_str(), "sweep", w, childNamed(db, QStringLiteral("DB Sweep (aufr\u00e4umen)")), clock);
        run(network.c_str(), "registered users", w, w.serverUsersNode(), clock);
        run(network.c_str(), "user dialog", w, childNamed(w.serverUsersNode(), QString::fromStdString(login.user)), clock);
        clock.startMeasuring();
        t.start();
        w.RefreshMonitorTree();
        std::printf("%-9s %-28s %10.0f %16lld\n", network.c_str(), "refresh", t.nsecsElapsed() / 1e6,
                    static_cast<long long>(clock.stopMeasuring()));
        w.DisconnectBtnClick();
    }
    holder.drop();
    return 0;
}
