// Connects the main window to a server, loads "Server Users Security" and saves pictures
// of the tree, the user information dialog (modify and add mode), the users list dialog
// and the platform's login dialog: users_screenshots OUTDIR SERVER (login from ISC_USER
// and ISC_PASSWORD, over TCP). Not a test: run it under Xvfb and look at the pictures.
#include "app/VigiloForm.h"
#include "platform/Dialogs.h"
#include "users/ListIBUserFrm.h"
#include "users/frmUserInformationU.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <iostream>

namespace {

QString g_out;

void save(QWidget* w, const char* name)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png");
    w->grab().save(path);
    std::cout << path.toStdString() << "\n";
}

// Runs an action on the next modal dialog of type D once it is up.
template <typename D>
void whenModal(std::function<void(D*)> action)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(d);
        }
    });
    timer->start(20);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("localhost");

    TVigiloFrm form;
    form.showNormal();
    form.resize(640, 480);
    form.ProtocolCombo->setCurrentIndex(3);
    form.ServerNameEdit->setEditText(server);
    if (const char* user = std::getenv("ISC_USER"))
        form.UserNameEdit->setText(QString::fromLocal8Bit(user));
    if (const char* pw = std::getenv("ISC_PASSWORD"))
        form.PassWordEdit->setText(QString::fromLocal8Bit(pw));
    form.ConnectBtn->click();
    form.LoadServerUsers();
    form.ServerUsersNode->setExpanded(true);
    form.TreeView->setCurrentItem(form.ServerUsersNode);
    save(&form, "users_tree");

    QTreeWidgetItem* user = form.ServerUsersNode->child(0);
    for (int i = 0; i < form.ServerUsersNode->childCount(); ++i)
        if (form.ServerUsersNode->child(i)->text(0) != QLatin1String("SYSDBA"))
            user = form.ServerUsersNode->child(i);
    whenModal<TfrmUserInformation>([](TfrmUserInformation* d) {
        d->edtPassword->setText(QStringLiteral("secret"));
        d->edtConfirmPassword->setText(QStringLiteral("secret"));
        save(d, "user_dialog_modify");
        d->LoadUser(QString());
        d->edtUser->setFocus();
        save(d, "user_dialog_add");
        d->btnCancel->click();
    });
    form.EditServerUser(user);

    TFrmListIBUser list;
    list.LblServer->setText(list.LblServer->text() + server);
    for (int i = 0; i < form.ServerUsersNode->childCount(); ++i)
        list.ListBoxuser->addItem(form.ServerUsersNode->child(i)->text(0));
    list.ListBoxuser->item(0)->setSelected(true);
    list.show();
    save(&list, "users_list_dialog");
    list.hide();

    whenModal<QDialog>([](QDialog* d) {
        if (auto* e = d->findChild<QLineEdit*>())
            e->setText(QStringLiteral("sysdba"));
        save(d, "login_dialog");
        d->reject();
    });
    platform::dialogs().login(&form, server, QString());
    form.DisconnectBtn->click();
    return 0;
}
