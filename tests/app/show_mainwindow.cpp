// Opens the main window, connects it to a server and saves pictures of it, the context menu
// of its first attached database, the tool tip of a database that could not be read (where
// there is one), the About box and the splash: show_mainwindow OUTDIR
// SERVER (login from ISC_USER/ISC_PASSWORD; run it under xvfb-run for the menu's picture).
#include "app/VigiloAboutForm.h"
#include "app/VigiloForm.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("localhost");

    TVigiloFrm form;
    form.show();
    QApplication::processEvents();
    form.grab().save(out + QStringLiteral("/main_disconnected.png"));

    form.ProtocolCombo->setCurrentIndex(3);
    form.ServerNameEdit->setEditText(server);
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        form.PassWordEdit->setText(QString::fromLocal8Bit(pw));
    form.ConnectBtn->click();
    form.AttachedDatabasesNode->child(1) ? form.AttachedDatabasesNode->child(1)->setExpanded(true) : void();
    form.ServerPropertiesNode->setExpanded(true);
    for (int i = 0; i < form.ServerPropertiesNode->childCount(); ++i)
        form.ServerPropertiesNode->child(i)->setExpanded(true);
    QApplication::processEvents();
    form.grab().save(out + QStringLiteral("/main_connected.png"));

    // The first attached database's context menu, as the right mouse button opens it: the
    // screen is saved while the menu is up, then the menu is closed without a choice.
    if (QTreeWidgetItem* database = form.AttachedDatabasesNode->child(1)) {
        form.TreeView->setCurrentItem(database);
        const QPoint at = form.TreeView->visualItemRect(database).center();
        QTimer::singleShot(500, [&] {
            QApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/database_menu.png"));
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        emit form.TreeView->customContextMenuRequested(at);
    }

    // The tool tip of the first database that could not be read, where the server has one: the
    // screen is saved while it shows.
    for (int i = 1; i < form.AttachedDatabasesNode->childCount(); ++i) {
        QTreeWidgetItem* database = form.AttachedDatabasesNode->child(i);
        if (database->childCount() != 0 || database->toolTip(0).isEmpty())
            continue;
        form.TreeView->scrollToItem(database);
        const QRect rect = form.TreeView->visualItemRect(database);
        QToolTip::showText(form.TreeView->viewport()->mapToGlobal(rect.center()), database->toolTip(0),
                           form.TreeView->viewport(), rect);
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
    return 0;
}
