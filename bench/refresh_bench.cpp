// One refresh of the main window's monitor tree with 1, 10 and 50 attached databases, against
// Firebird's own service tool asking the server for the same facts: the server's
// version, configuration and attached databases, and each database's header page.
#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Service.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool fbsvcmgr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("fbsvcmgr"), args);   // login from ISC_USER / ISC_PASSWORD
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = env("VIGILO_TEST_SERVER");
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const int rounds = 5;

    std::printf("%-10s %14s %14s %8s\n", "databases", "vigilo ms", "fbsvcmgr ms", "ratio");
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

        TVigiloFrm window;
        window.ProtocolCombo->setCurrentIndex(3);
        window.ServerNameEdit->setEditText(QString::fromStdString(host));
        window.UserNameEdit->setText(QString::fromStdString(login.user));
        window.PassWordEdit->setText(QString::fromStdString(login.password));
        window.ConnectBtnClick();   // attaches and runs the first refresh
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            window.RefreshMonitorTree();
            if (window.AttachedDatabasesNode->childCount() != count + 1) {
                std::fprintf(stderr, "expected %d databases in the tree\n", count);
                return 1;
            }
        }
        double ours = seconds(start) / rounds;

        window.DisconnectBtnClick();

        const QString svc = QString::fromStdString(host + ":service_mgr");
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            bool ok = fbsvcmgr({svc, "-info_server_version", "-info_implementation", "-info_version",
                                "-info_get_env", "-info_get_env_lock", "-info_get_env_msg", "-info_user_dbpath",
                                "-info_svr_db_info"});
            for (const std::string& p : paths)
                ok = ok && fbsvcmgr({svc, "action_db_stats", "dbname", QString::fromStdString(p), "sts_hdr_pages"});
            if (!ok) {
                std::fprintf(stderr, "fbsvcmgr failed\n");
                return 1;
            }
        }
        double theirs = seconds(start) / rounds;
        std::printf("%-10d %14.1f %14.1f %8.3f\n", count, ours * 1000, theirs * 1000, ours / theirs);
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
