// Not a test: drives the main window through "View Logfile", "DB Statistik" and
// "DB Sweep (aufräumen)" on a server and saves pictures of the screen on the way:
//   show_services OUTDIR SERVER DATABASE   (login from ISC_USER/ISC_PASSWORD; run under xvfb-run)
#include "actions/DBStatistikFrm.h"
#include "app/VigiloForm.h"
#include "platform/ScreenFit.h"
#include "textview/IBVerboseFrm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

QString g_out;

void shoot(const QString& name)
{
    // Lines added to a window reach the screen within 30 ms.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    QApplication::primaryScreen()->grabWindow(0).save(g_out + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs `step` at the next turn of the event loop that finds `ready` true.
void when(std::function<bool()> ready, std::function<void()> step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, step] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start(20);
}

QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

template <typename T>
T* topLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

void pressButton(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == caption)
            b->click();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    QApplication::setApplicationName(QStringLiteral("Vigilo"));
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    if (argc < 4)
        return 2;
    g_out = QString::fromLocal8Bit(argv[1]);
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString database = QString::fromLocal8Bit(argv[3]);

    TVigiloFrm form;
    form.setGeometry(0, 0, 1280, 880);
    form.show();
    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(server);
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        form.passWordEdit()->setText(QString::fromLocal8Bit(pw));
    form.connectBtn()->click();
    form.serverPropertiesNode()->setExpanded(true);
    QTreeWidgetItem* dbNode = child(form.attachedDatabasesNode(), database);
    if (!dbNode)
        return 3;
    dbNode->setExpanded(true);

    auto run = [&](QTreeWidgetItem* parent, const QString& caption) {
        form.treeView()->setCurrentItem(child(parent, caption));
        form.TreeViewDblClick();
    };

    QTimer::singleShot(300, [&] {
        // The log, while it streams and when it has ended. (Without a window manager the
        // windows do not maximise; they are placed so that the main window shows beside them.)
        when([&] { return !form.findChildren<TfrmVerbose*>().isEmpty(); }, [&] {
            form.findChildren<TfrmVerbose*>().first()->setGeometry(330, 120, 940, 760);
            when([&] { return form.findChildren<TfrmVerbose*>().first()->SynEdit->TopLine() > 3000; },
                 [] { shoot(QStringLiteral("log_streaming")); });
        });
        run(form.serverPropertiesNode(), QStringLiteral("View Logfile"));
        shoot(QStringLiteral("log_done"));
        for (TfrmVerbose* w : form.findChildren<TfrmVerbose*>())
            w->close();

        // The statistics dialog with two reports.
        when([] { return topLevel<TFrmDBStatistik>() != nullptr; }, [] {
            TFrmDBStatistik* dialog = topLevel<TFrmDBStatistik>();
            shoot(QStringLiteral("stats_dialog"));
            dialog->BitBtnStartStatistik->click();
            dialog->cbStats->setCurrentIndex(3);
            dialog->BitBtnStartStatistik->click();
            const QList<TfrmVerbose*> windows = dialog->statisticsWindows();
            for (qsizetype i = 0; i < windows.size(); ++i)
                windows[i]->setGeometry(20 + 560 * static_cast<int>(i), 40, 690, 600);
            dialog->raise();
            dialog->activateWindow();
            shoot(QStringLiteral("stats_two_windows"));
            dialog->BitBtn2->click();
        });
        run(dbNode, QStringLiteral("DB Statistik"));

        // The sweep: its question, then its completion.
        when([] { return topLevel<QMessageBox>() != nullptr; }, [] {
            shoot(QStringLiteral("sweep_question"));
            pressButton(topLevel<QMessageBox>(), QStringLiteral("&Ja"));
            when([] { return topLevel<QMessageBox>() != nullptr; }, [] {
                shoot(QStringLiteral("sweep_completed"));
                pressButton(topLevel<QMessageBox>(), QStringLiteral("OK"));
            });
        });
        run(dbNode, QStringLiteral("DB Sweep (aufr\u00e4umen)"));
        form.disconnectBtn()->click();
        QApplication::quit();
    });
    return QApplication::exec();
}
