// Goes through the administration of registered users the way a user does, with the real
// dialogs and message boxes, and saves a picture at each step: users_screenshots OUTDIR
// SERVER (TCP; SYSDBA's password from ISC_PASSWORD). It double-clicks "Server Users
// Security", changes a user's names and password, adds a user as SYSDBA (who then logs
// in), and deletes that user from another user's dialog after SYSDBA's login.
// Not a test: run it under Xvfb and look at the pictures.
#include "app/VigiloForm.h"
#include "fb/Service.h"
#include "platform/ScreenFit.h"
#include "support/TreeClicks.h"
#include "users/ListIBUserFrm.h"
#include "users/frmUserInformationU.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <iostream>

namespace {

QString g_out;

void save(QWidget* w, const char* name)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png");
    w->window()->grab().save(path);
    std::cout << path.toStdString() << std::endl;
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

// Presses "OK" or "&Ja" in a message box.
void pressYes(QMessageBox* box)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("OK") || b->text() == QLatin1String("&Ja")) {
            b->click();
            return;
        }
}

// Saves the next message box and presses OK (or Yes) in it.
void answerMessage(const char* picture)
{
    whenModal<QMessageBox>([picture](QMessageBox* box) {
        std::cout << "message: " << box->text().toStdString() << std::endl;
        save(box, picture);
        pressYes(box);
    });
}

void tryLogin(const QString& server, const QString& user, const char* password)
{
    try {
        fb::Service::attach(fb::TProtocol::TCP, server.toStdString(), fb::Login{user.toStdString(), password});
        std::cout << user.toStdString() << " logs in with " << password << std::endl;
    } catch (const std::exception& e) {
        std::cout << user.toStdString() << " cannot log in with " << password << ": " << e.what() << std::endl;
    }
}

QTreeWidgetItem* userNode(TVigiloFrm& form, const QString& name)
{
    for (int i = 0; i < form.serverUsersNode()->childCount(); ++i)
        if (form.serverUsersNode()->child(i)->text(0) == name)
            return form.serverUsersNode()->child(i);
    return nullptr;
}

void openUser(TVigiloFrm& form, const QString& name)
{
    form.serverUsersNode()->setExpanded(true);
    if (QTreeWidgetItem* node = userNode(form, name))
        testsupport::doubleClick(form.treeView(), node);
    else
        std::cout << "no entry for " << name.toStdString() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::fitWindowsToScreen();
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("localhost");
    const char* env = std::getenv("ISC_PASSWORD");
    const QString sysdbaPassword = env ? QString::fromLocal8Bit(env) : QString();
    const QString newUser = QStringLiteral("SHOT") + QString::number(QApplication::applicationPid());

    TVigiloFrm form;
    form.showNormal();
    form.resize(640, 520);
    form.protocolCombo()->setCurrentIndex(3);
    form.serverNameEdit()->setEditText(server);
    form.passWordEdit()->setText(sysdbaPassword);
    form.connectBtn()->click();
    testsupport::doubleClick(form.treeView(), form.serverUsersNode());
    form.serverUsersNode()->setExpanded(true);
    save(&form, "1_users_tree");

    // SYSDBA's own entry: "Add" asks for no login; the new user gets names and a password.
    whenModal<TfrmUserInformation>([&](TfrmUserInformation* d) {
        save(d, "2_user_dialog_sysdba");
        d->BtnAdd->click();
        d->edtUser->setText(newUser.toLower());
        d->edtPassword->setText(QStringLiteral("shot1"));
        d->edtConfirmPassword->setText(QStringLiteral("shot1"));
        d->edtFirstName->setText(QStringLiteral("Erika"));
        d->edtLastName->setText(QStringLiteral("Mustermann"));
        save(d, "3_user_dialog_add");
        answerMessage("4_message_added");
        d->btnOk->click();
    });
    openUser(form, QStringLiteral("SYSDBA"));
    save(&form, "5_users_tree_added");
    tryLogin(server, newUser, "shot1");

    // The new user's entry: names and password changed.
    whenModal<TfrmUserInformation>([&](TfrmUserInformation* d) {
        d->edtMiddleName->setText(QStringLiteral("Maria"));
        save(d, "6_user_dialog_modify_names");   // the names alone: Ok is ready
        d->edtPassword->setText(QStringLiteral("shot2"));
        d->edtConfirmPassword->setText(QStringLiteral("shot2"));
        save(d, "6_user_dialog_modify");
        answerMessage("7_message_changed");
        d->btnOk->click();
    });
    openUser(form, newUser);
    tryLogin(server, newUser, "shot2");

    // "Delete" from the new user's own dialog: SYSDBA's login first, then the list.
    whenModal<TfrmUserInformation>([&](TfrmUserInformation* d) {
        whenModal<QDialog>([&](QDialog* login) {
            QList<QLineEdit*> boxes = login->findChildren<QLineEdit*>();
            boxes.first()->setText(QStringLiteral("sysdba"));
            boxes.last()->setText(sysdbaPassword);
            save(login, "8_login_dialog");
            whenModal<TFrmListIBUser>([&](TFrmListIBUser* list) {
                const QList<QListWidgetItem*> found = list->ListBoxuser->findItems(newUser, Qt::MatchExactly);
                if (!found.isEmpty())
                    found.first()->setSelected(true);
                save(list, "9_users_list_dialog");
                whenModal<QMessageBox>([&](QMessageBox* question) {
                    std::cout << "question: " << question->text().toStdString() << std::endl;
                    save(question, "10_question_delete");
                    answerMessage("11_message_deleted");
                    pressYes(question);
                });
                list->BtnDelete->click();
            });
            login->accept();
        });
        d->BtnDelete->click();
    });
    openUser(form, newUser);
    save(&form, "12_users_tree_deleted");
    form.disconnectBtn()->click();
    return 0;
}
