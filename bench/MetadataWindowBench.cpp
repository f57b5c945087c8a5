// "View all Metadata" in the main window on the large generated schema, timed from the
// double-click to the filled, painted text window, against `vigilo-cli ddl` of the same
// database (output to /dev/null) in the same run.
//
//   bench_metadata_window [--runs N]
//
// Runs on the server of scripts/bench. The confirmation the window asks is answered at once;
// the window is closed as soon as it shows. vigilo-cli gets the login through its environment.
#include "LargeSchema.h"

#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "platform/Dialogs.h"
#include "textview/IBVerboseFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <iostream>

using namespace bench;

namespace {

// Answers Yes to every question and cancels every other dialog.
class AnswerYes : public platform::DialogSeam {
public:
    platform::MsgButton message(QWidget*, const platform::MessageRequest& r) override
    {
        if (r.kind == platform::MsgKind::AppError)
            throw std::runtime_error("the window showed an error: " + r.text.toStdString());
        return (r.buttons & platform::Yes) ? platform::Yes : platform::Ok;
    }
    std::unique_ptr<platform::OpenMessage> openMessage(QWidget*, const platform::MessageRequest& r) override
    {
        throw std::runtime_error("the window showed an error: " + r.text.toStdString());
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QFont> font(QWidget*, const QFont&) override { return std::nullopt; }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }
    std::optional<platform::LoginAnswer> login(QWidget*, const QString&, const QString&) override { return std::nullopt; }
    bool printDialog(QWidget*, QPrinter*) override { return false; }
    bool printerSetup(QWidget*, QPrinter*) override { return false; }
};

QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

// The double-click on the entry up to the painted window; the window's line count goes to lines.
double timeWindow(TVigiloFrm& w, QTreeWidgetItem* entry, int& lines)
{
    double took = -1;
    QTimer poll;
    poll.setInterval(0);
    Clock::time_point start;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* frm = qobject_cast<TfrmVerbose*>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible())
            return;
        frm->repaint();
        took = seconds(start);
        lines = frm->lines().Count();
        poll.stop();
        frm->close();
    });
    poll.start();
    w.treeView()->setCurrentItem(entry);
    start = Clock::now();
    w.TreeViewDblClick();
    if (took < 0)
        throw std::runtime_error("no metadata window opened");
    return took;
}

double timeCli(const Server& server, const std::string& path)
{
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto start = Clock::now();
    cli.start(QStringLiteral(VIGILO_CLI_PATH),
              {"ddl", QString::fromStdString(path), "--server", QString::fromStdString(server.host), "--protocol", "TCP"});
    if (!cli.waitForFinished(-1) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        throw std::runtime_error("vigilo-cli ddl failed");
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: bench_metadata_window [--runs N]\n";
            return 2;
        }
    }
    Server server = serverFromEnvironment("bench_metadata_window");
    try {
        const std::string path = largeSchema(server);
        // Something stays attached, so that the server lists the database in the tree.
        fb::Attachment keeper = fb::Attachment::open(server.host + ":" + path, server.login);
        AnswerYes answers;
        platform::ScopedDialogs seam(&answers);
        TVigiloFrm w;
        w.protocolCombo()->setCurrentIndex(3);
        w.serverNameEdit()->setEditText(QString::fromStdString(server.host));
        w.userNameEdit()->setText(QString::fromStdString(server.login.user));
        w.passWordEdit()->setText(QString::fromStdString(server.login.password));
        w.show();
        w.connectBtn()->click();
        QTreeWidgetItem* all = childNamed(childNamed(w.attachedDatabasesNode(), QString::fromStdString(path)),
                                          QStringLiteral("View all Metadata"));
        if (!all)
            throw std::runtime_error("the tree does not list " + path);
        // The best time of each side: on a shared machine the slow runs are the noise.
        double bestWindow = 0, bestCli = 0;
        for (int r = 1; r <= runs; ++r) {
            int lines = 0;
            double window = timeWindow(w, all, lines);
            double cli = timeCli(server, path);
            bestWindow = r == 1 ? window : std::min(bestWindow, window);
            bestCli = r == 1 ? cli : std::min(bestCli, cli);
            std::printf("run %d: window %.2f s (%d lines), vigilo-cli ddl %.2f s\n", r, window, lines, cli);
            std::fflush(stdout);
        }
        std::printf("ratio of the window's time to vigilo-cli ddl: %.3f (%.2f s to %.2f s%s)\n", bestWindow / bestCli,
                    bestWindow, bestCli, runs > 1 ? ", best of each" : "");
        w.disconnectBtn()->click();
    } catch (const std::exception& e) {
        std::cerr << "bench_metadata_window: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
