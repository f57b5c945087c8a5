// Opens the main window, connects it to a server and saves pictures of it, the context menu
// of its first attached database, the tool tip of a database that could not be read (where
// there is one), the About box and the splash: show_mainwindow OUTDIR SERVER [STOPCOMMAND
// STARTCOMMAND] (login from ISC_USER/ISC_PASSWORD; run it under xvfb-run for the menu's
// picture). With the two shell commands that stop and start the server, an outage while
// polling comes last: the screen with the refresh's error box, and once the server is back and
// the box has gone.
#include "app/VigiloAboutForm.h"
#include "app/VigiloForm.h"
#include "platform/ScreenFit.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <functional>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("localhost");

    TVigiloFrm form;
    form.show();
    QApplication::processEvents();
    form.grab().save(out + QStringLiteral("/main_disconnected.png"));

    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(server);
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        form.passWordEdit()->setText(QString::fromLocal8Bit(pw));
    form.connectBtn()->click();
    form.attachedDatabasesNode()->child(1) ? form.attachedDatabasesNode()->child(1)->setExpanded(true) : void();
    form.serverPropertiesNode()->setExpanded(true);
    for (int i = 0; i < form.serverPropertiesNode()->childCount(); ++i)
        form.serverPropertiesNode()->child(i)->setExpanded(true);
    QApplication::processEvents();
    form.grab().save(out + QStringLiteral("/main_connected.png"));

    // The first attached database's context menu, as the right mouse button opens it: the
    // screen is saved while the menu is up, then the menu is closed without a choice.
    if (QTreeWidgetItem* database = form.attachedDatabasesNode()->child(1)) {
        form.treeView()->setCurrentItem(database);
        const QPoint at = form.treeView()->visualItemRect(database).center();
        QTimer::singleShot(500, [&] {
            QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/database_menu.png"));
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        emit form.treeView()->customContextMenuRequested(at);
    }

    // The tool tip of the first database that could not be read, where the server has one: the
    // screen is saved while it shows.
    for (int i = 1; i < form.attachedDatabasesNode()->childCount(); ++i) {
        QTreeWidgetItem* database = form.attachedDatabasesNode()->child(i);
        if (database->childCount() != 0 || database->toolTip(0).isEmpty())
            continue;
        form.treeView()->scrollToItem(database);
        const QRect rect = form.treeView()->visualItemRect(database);
        QToolTip::showText(form.treeView()->viewport()->mapToGlobal(rect.center()), database->toolTip(0),
                           form.treeView()->viewport(), rect);
        QEventLoop shown;
        QTimer::singleShot(500, &shown, &QEventLoop::quit);
        shown.exec();
        QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/database_not_read.png"));
        QToolTip::hideText();
        break;
    }

    TVigiloAboutFrm about;
    about.show();
    QApplication::processEvents();
    about.grab().save(out + QStringLiteral("/about.png"));
    TVigiloAboutFrm splash;
    splash.IsSplash = true;
    splash.show();
    QApplication::processEvents();
    splash.grab().save(out + QStringLiteral("/splash.png"));
    splash.close();
    about.close();

    if (argc > 4) {
        auto shell = [](const char* command) {
            QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLocal8Bit(command)});
        };
        auto errorBox = [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    return box;
            return static_cast<QMessageBox*>(nullptr);
        };
        // Lets the window run until the condition holds (at most 30 s).
        auto waitFor = [](const std::function<bool()>& done) {
            QElapsedTimer clock;
            clock.start();
            while (!done() && clock.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        };
        auto screen = [&](const char* name) {
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            QApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + QLatin1String(name));
        };
        form.session().pollingTimer().setInterval(1000);
        shell(argv[3]);
        waitFor([&] { return errorBox() != nullptr; });
        screen("outage_box.png");
        shell(argv[4]);
        waitFor([&] { return errorBox() == nullptr; });
        screen("outage_over.png");
    }
    return 0;
}
