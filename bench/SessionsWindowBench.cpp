// The sessions window of a database with 200 attachments (each with an open transaction, half
// of them with a cursor open between fetches): from "Sessions…" to the shown window, then
// refreshed several times while some attachments work between the refreshes, directly and
// through a proxy that delays each direction by 10 ms. The time of each refresh, and the
// longest time the window did not repaint meanwhile: it must never stop for more than 100 ms.
// Against isql reading the same monitoring tables once, in the same run. Through the proxy
// also the round trips of a refresh. The CPU time of the window's thread meanwhile tells the
// window's own work from a machine too busy to run it (the paint clock's repaints included).
//
//   bench_sessions_window [REFRESHES]   (default 5)
#include "DelayProxy.h"
#include "PaintClock.h"

#include "actions/SessionsWindow.h"
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/SessionsModel.h"
#include "monitor/MonitorTree.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTableView>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int AttachmentCount = 200;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench sessions_window\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// One of the watched attachments: an open snapshot transaction, maybe a cursor open on it.
struct Session {
    fb::Attachment attachment;
    fb::Transaction transaction;
    std::unique_ptr<fb::Statement> cursor;
};

// A little work on an attachment, so that the next snapshot has deltas to show.
void work(Session& s)
{
    fb::Statement q(s.transaction, "select count(*) from rdb$fields a cross join rdb$relations b");
    q.execute();
    q.fetch();
}

// isql reading the attachments, transactions and statements with their statistics once.
double isqlMs(const std::string& connection)
{
    const QByteArray script =
        "set list on;\n"
        "select count(*) from mon$attachments a left join mon$io_stats i on i.mon$stat_id = a.mon$stat_id "
        "left join mon$record_stats r on r.mon$stat_id = a.mon$stat_id;\n"
        "select count(*) from mon$transactions;\n"
        "select count(*) from mon$statements where mon$state <> 0;\n"
        "select a.mon$attachment_id, a.mon$user, a.mon$remote_process, a.mon$remote_pid, a.mon$remote_address, "
        "i.mon$page_reads, i.mon$page_writes, i.mon$page_fetches, r.mon$record_seq_reads, r.mon$record_idx_reads, "
        "r.mon$backversion_reads from mon$attachments a left join mon$io_stats i on i.mon$stat_id = a.mon$stat_id "
        "left join mon$record_stats r on r.mon$stat_id = a.mon$stat_id;\n";
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QString::fromStdString(connection)});
    p.write(script);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("isql-fb failed: " + p.readAllStandardError().toStdString());
    return t.nsecsElapsed() / 1e6;
}

// CPU milliseconds of the calling thread.
double threadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop until `done` holds (the paint clock wakes it every 5 ms).
template <typename Done>
void waitFor(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int refreshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string host = env("VIGILO_TEST_SERVER");   // localhost/PORT
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    if (host.rfind("localhost/", 0) != 0)
        fail("VIGILO_TEST_SERVER must be localhost/PORT");
    const int port = std::stoi(host.substr(host.find('/') + 1));

    const std::string path = data + "/bench_sessions.fdb";
    try {
        fb::Attachment::open(host + ":" + path, login).drop();
    } catch (const fb::Error&) {
    }
    fb::Attachment owner = fb::Attachment::create(host + ":" + path, login);

    // The watched attachments, opened a few at a time.
    std::vector<std::unique_ptr<Session>> sessions(AttachmentCount);
    monitor::forEachConcurrently(sessions.size(), 8, [&](size_t i) {
        auto s = std::make_unique<Session>();
        s->attachment = fb::Attachment::open(host + ":" + path, login);
        s->transaction = fb::Transaction(s->attachment);
        if (i % 2 == 0) {
            s->cursor = std::make_unique<fb::Statement>(
                s->transaction, "select rdb$relation_name, rdb$description from rdb$relations order by 1");
            s->cursor->execute();
            s->cursor->fetch();
        }
        sessions[i] = std::move(s);
    });

    // The main window is there, as when the user opens the sessions from its tree; it owns
    // the sessions window and its polling is paused while the first snapshot is taken.
    TVigiloFrm form;
    form.show();
    PaintClock clock;
    clock.show();
    QCoreApplication::processEvents();

    std::printf("%d attachments on one database, %d refreshes\n", AttachmentCount, refreshes);
    std::printf("%-10s %-30s %8s %14s %12s %8s %7s %12s\n", "network", "step", "ms", "no repaint ms",
                "GUI CPU ms", "isql ms", "ratio", "round trips");
    for (int delay : {0, 10}) {
        std::unique_ptr<DelayProxy> proxy;
        if (delay > 0)
            proxy = std::make_unique<DelayProxy>(port, std::chrono::milliseconds(delay), std::chrono::seconds(900));
        const std::string server = proxy ? "localhost/" + std::to_string(proxy->port()) : host;
        const std::string network = delay ? "+" + std::to_string(2 * delay) + "ms RTT" : "direct";
        const double isql = isqlMs(server + ":" + path);

        actions::ActionContext context;
        context.owner = &form;
        context.polling = &form.session();
        context.protocol = fb::TProtocol::TCP;
        context.serverName = server;
        context.login = login;
        auto line = [&](const char* step, double ms, qint64 stall, double cpu, long trips) {
            const std::string counted = proxy ? std::to_string(trips) : "-";
            std::printf("%-10s %-30s %8.1f %14lld %12.1f %8.1f %7.2f %12s%s\n", network.c_str(), step, ms,
                        static_cast<long long>(stall), cpu, isql, ms / isql, counted.c_str(),
                        stall > 100 ? "  > 100 ms" : "");
            std::fflush(stdout);
        };

        QElapsedTimer t;
        if (proxy)
            proxy->resetRoundTrips();
        double cpu = threadCpuMs();
        clock.startMeasuring();
        t.start();
        actions::SessionsWindow* w = actions::ShowSessions(context, QString::fromStdString(path));
        QCoreApplication::processEvents();
        line("open (first snapshot, shown)", t.nsecsElapsed() / 1e6, clock.stopMeasuring(), threadCpuMs() - cpu,
             proxy ? proxy->roundTrips() : 0);
        if (w->model().rowCount() < AttachmentCount)
            fail("the window shows " + std::to_string(w->model().rowCount()) + " attachments");
        // The refreshes come from here only; sorted by a delta column, one attachment selected.
        w->chkAutoRefresh->setChecked(false);
        w->tblSessions->sortByColumn(health::SessionsModel::ColPageFetches, Qt::DescendingOrder);
        w->selectAttachment(w->model().sessionAt(w->model().rowCount() / 2).attachment.id);

        std::vector<double> times;
        qint64 longestStall = 0;
        long trips = 0;
        double mostCpu = 0;
        for (int r = 0; r < refreshes; ++r) {
            for (int i = r; i < AttachmentCount; i += AttachmentCount / 10)
                work(*sessions[static_cast<size_t>(i)]);
            bool refreshed = false;
            const auto connection =
                QObject::connect(w, &actions::SessionsWindow::refreshed, [&refreshed] { refreshed = true; });
            if (proxy)
                proxy->resetRoundTrips();
            cpu = threadCpuMs();
            clock.startMeasuring();
            t.start();
            w->RefreshCmd->trigger();
            waitFor([&] { return refreshed; });
            QCoreApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
            longestStall = std::max(longestStall, clock.stopMeasuring());
            trips = std::max(trips, proxy ? proxy->roundTrips() : 0L);
            mostCpu = std::max(mostCpu, threadCpuMs() - cpu);
            QObject::disconnect(connection);
            if (!w->model().sessions().hasDeltas || w->model().rowCount() < AttachmentCount)
                fail("a refresh showed no deltas or too few attachments: " + w->lblStatus->text().toStdString());
        }
        std::sort(times.begin(), times.end());
        line("refresh (median)", times[times.size() / 2], longestStall, mostCpu, trips);
        line("refresh (slowest)", times.back(), longestStall, mostCpu, trips);
        delete w;
        QCoreApplication::processEvents();
    }

    sessions.clear();
    owner.drop();
    return 0;
}
