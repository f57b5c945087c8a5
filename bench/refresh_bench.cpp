// One refresh of the main window's monitor tree with 1, 10 and 50 attached databases,
// on loopback and through a proxy that delays each direction by 10 ms (a 20 ms round trip,
// as over a good VPN), against Firebird's own service tool asking the server for the same
// facts: the server's version, configuration and attached databases, and each database's
// header page. Also the longest time the window did not repaint during a refresh.
#include "DelayProxy.h"
#include "PaintClock.h"

#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench refresh\n", name);
        std::exit(2);
    }
    return v;
}

bool fbsvcmgr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("fbsvcmgr"), args);   // login from ISC_USER / ISC_PASSWORD
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Figures {
    double vigiloMs = 0;
    qint64 longestNoPaintMs = 0;
    double fbsvcmgrMs = 0;
};

Figures measure(const std::string& host, const fb::Login& login, const std::vector<std::string>& paths, int rounds,
                PaintClock& clock)
{
    Figures f;
    TVigiloFrm window;
    window.protocolCombo()->setCurrentIndex(3);
    window.serverNameEdit()->setEditText(QString::fromStdString(host));
    window.userNameEdit()->setText(QString::fromStdString(login.user));
    window.passWordEdit()->setText(QString::fromStdString(login.password));
    window.ConnectBtnClick();   // attaches and runs the first refresh
    window.StopBtnClick();      // no ticks between the measured refreshes
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        clock.startMeasuring();
        t.start();
        window.RefreshMonitorTree();
        f.vigiloMs += t.nsecsElapsed() / 1e6;
        f.longestNoPaintMs = std::max(f.longestNoPaintMs, clock.stopMeasuring());
        if (window.attachedDatabasesNode()->childCount() != static_cast<int>(paths.size()) + 1) {
            std::fprintf(stderr, "expected %zu databases in the tree\n", paths.size());
            std::exit(1);
        }
    }
    f.vigiloMs /= rounds;
    window.DisconnectBtnClick();

    const QString svc = QString::fromStdString(host + ":service_mgr");
    t.start();
    for (int i = 0; i < rounds; ++i) {
        bool ok = fbsvcmgr({svc, "-info_server_version", "-info_implementation", "-info_version", "-info_get_env",
                            "-info_get_env_lock", "-info_get_env_msg", "-info_user_dbpath", "-info_svr_db_info"});
        for (const std::string& p : paths)
            ok = ok && fbsvcmgr({svc, "action_db_stats", "dbname", QString::fromStdString(p), "sts_hdr_pages"});
        if (!ok) {
            std::fprintf(stderr, "fbsvcmgr failed\n");
            std::exit(1);
        }
    }
    f.fbsvcmgrMs = t.nsecsElapsed() / 1e6 / rounds;
    return f;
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
    const size_t slash = host.find('/');
    if (host.rfind("localhost/", 0) != 0 || slash == std::string::npos) {
        std::fprintf(stderr, "VIGILO_TEST_SERVER must be localhost/PORT\n");
        return 2;
    }
    DelayProxy proxy(std::stoi(host.substr(slash + 1)), std::chrono::milliseconds(10), std::chrono::seconds(900));
    const std::string proxied = "localhost/" + std::to_string(proxy.port());

    PaintClock clock;
    clock.show();

    std::printf("%-10s %-8s %11s %15s %13s %8s\n", "databases", "network", "vigilo ms", "no repaint ms", "fbsvcmgr ms",
                "ratio");
    std::vector<fb::Attachment> holders;
    std::vector<std::string> paths;
    for (int count : {1, 10, 50}) {
        while (static_cast<int>(paths.size()) < count) {
            std::string path = data + "/bench_refresh_" + std::to_string(paths.size()) + ".fdb";
            try {
                fb::Attachment::open(host + ":" + path, login).drop();
            } catch (const fb::Error&) {
            }
            holders.push_back(fb::Attachment::create(host + ":" + path, login));
            paths.push_back(path);
        }
        for (const auto& [name, server, rounds] :
             {std::tuple{"direct", host, 5}, std::tuple{"+20ms RTT", proxied, 3}}) {
            Figures f = measure(server, login, paths, rounds, clock);
            std::printf("%-10d %-8s %11.1f %15lld %13.1f %8.3f\n", count, name, f.vigiloMs,
                        static_cast<long long>(f.longestNoPaintMs), f.fbsvcmgrMs, f.vigiloMs / f.fbsvcmgrMs);
            std::fflush(stdout);
        }
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
