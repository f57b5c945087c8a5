/*
 * Lets a server's user be changed, added or deleted through one dialog built in code. The opener
 * sets SecurityService, calls LoadUser and then shows the dialog; an empty name gives a form for a
 * new user. SecurityAction holds whether "&Ok" adds or changes, and every text change runs
 * OkUpdate, which decides whether "&Ok" is enabled. Requests go through onSecurityService, off the
 * window's thread, on the attachment the service keeps between them. "Add" and "Delete" first pass
 * CheckAdminLogin, which may give the service another login that later requests then use.
 */
#include "users/frmUserInformationU.h"

#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "platform/Secrets.h"
#include "users/ListIBUserFrm.h"
#include "users/SecurityWork.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int BoxLength = 31;

const QString KeepPasswordHint = QStringLiteral("Empty: the password stays");

// The parent may be null: group() gives the box its owner later.
QLineEdit* box(QWidget* parent, const char* name, bool password = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(BoxLength);
    e->setMinimumWidth(285);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

// A group of labelled boxes, one row each, the boxes starting 108 pixels in.
QGroupBox* group(QWidget* parent, const QString& caption, std::initializer_list<std::pair<QLabel*, QLineEdit*>> rows)
{
    auto* g = new QGroupBox(caption, parent);
    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(12, 10, 8, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(9);
    int row = 0;
    for (auto [label, edit] : rows) {
        // Label and box arrive without a parent; from here on the group box owns and deletes them.
        label->setParent(g);
        edit->setParent(g);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    return g;
}

std::string utf8(const QLineEdit* e) { return e->text().toStdString(); }

} // namespace

// Builds the widgets and their connections only. SecurityService is not used here, so the opener
// can set it after construction, but it must be set before LoadUser is called or a button is
// pressed.
TfrmUserInformation::TfrmUserInformation(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmUserInformation"));
    setWindowTitle(QStringLiteral("User Information"));
    setWindowIcon(pictures::treeIcon(monitor::PicUser));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Label1 = new QLabel(QStringLiteral("User Name"));
    Label2 = new QLabel(QStringLiteral("Password"));
    Label3 = new QLabel(QStringLiteral("Confirm Password"));
    Label4 = new QLabel(QStringLiteral("First Name"));
    Label5 = new QLabel(QStringLiteral("Middle Name"));
    Label6 = new QLabel(QStringLiteral("Last Name"));
    edtUser = box(nullptr, "edtUser");
    edtPassword = box(nullptr, "edtPassword", true);
    edtConfirmPassword = box(nullptr, "edtConfirmPassword", true);
    edtFirstName = box(nullptr, "edtFirstName");
    edtMiddleName = box(nullptr, "edtMiddleName");
    edtLastName = box(nullptr, "edtLastName");
    GroupBox1 = group(this, QStringLiteral("Required Information"),
                      {{Label1, edtUser}, {Label2, edtPassword}, {Label3, edtConfirmPassword}});
    lblProblem = new QLabel(GroupBox1);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setMaximumWidth(285);
    {
        QPalette warning = lblProblem->palette();
        warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
        lblProblem->setPalette(warning);
    }
    lblProblem->hide();
    // Rows 0 to 2 hold the three labelled boxes, so the message stands below them, in the column
    // of the boxes.
    static_cast<QGridLayout*>(GroupBox1->layout())->addWidget(lblProblem, 3, 1);
    GroupBox2 = group(this, QStringLiteral("Optional Information"),
                      {{Label4, edtFirstName}, {Label5, edtMiddleName}, {Label6, edtLastName}});
    // The boxes of both groups start at the same place, after the widest label.
    int labelWidth = 88;
    // Each group has its own grid and the two cannot align with each other, so all six labels get
    // one common width. With 88, the left margin of 12 and the spacing of 8, the boxes start at
    // 108; a label 100 wide would move the boxes of both groups to 120.
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6})
        labelWidth = std::max(labelWidth, l->sizeHint().width());
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6})
        l->setMinimumWidth(labelWidth);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    BtnAdd = new QPushButton(QStringLiteral("Add"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnDelete = new QPushButton(QStringLiteral("Delete"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    for (QPushButton* b : {btnOk, btnCancel, BtnAdd, BtnDelete})
        b->setMinimumSize(75, 25);
    // Enter in a box presses "&Ok" (when it is enabled); on a focused button, that one.
    btnOk->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    buttons->addWidget(BtnAdd);
    buttons->addWidget(BtnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addSpacing(3);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 5, 4);
    layout->setSpacing(7);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addLayout(buttons);
    // The dialog follows the size its layout asks for: it grows and shrinks as lblProblem is shown
    // or hidden, and it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab goes through the boxes first and reaches "Add" and "Delete" last, although they stand
    // left of "&Ok".
    QWidget* order[] = {edtUser, edtPassword, edtConfirmPassword, edtFirstName, edtMiddleName,
                        edtLastName, btnOk, btnCancel, BtnAdd, BtnDelete};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    move(202, 135);

    // textChanged is also sent for text set by code, so the changes made in LoadUser and done()
    // run OkUpdate just as typing does.
    for (QLineEdit* e : {edtUser, edtPassword, edtConfirmPassword, edtFirstName, edtMiddleName, edtLastName})
        connect(e, &QLineEdit::textChanged, this, [this] { OkUpdate(); });
    connect(btnOk, &QPushButton::clicked, this, &TfrmUserInformation::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnAdd, &QPushButton::clicked, this, platform::slot(this, &TfrmUserInformation::BtnAddClick));
    // "Delete" closes the dialog when its handler set the OK result, also after an error.
    connect(BtnDelete, &QPushButton::clicked, this, [this] {
        // Control comes back here after an error too, so result() has to tell whether to close. It
        // is still 0 when the administrator login was refused or cancelled.
        platform::guarded([this] { BtnDeleteClick(); });
        if (result() == QDialog::Accepted)
            accept();
    });
    // No text has changed yet, so the first state is set by hand: with an empty user name "&Ok"
    // starts disabled.
    OkUpdate();
}

void TfrmUserInformation::LoadUser(const QString& name)
{
    if (!name.isEmpty()) {
        // Read before a box is touched: if the request throws, the form and SecurityAction stay as
        // they were.
        const fb::UserRecord user =
            users::onSecurityService(this, *SecurityService, QStringLiteral("Reading the user %1\u2026").arg(name),
                                     [name = name.toStdString()](fb::SecurityService& s) { return s.displayUser(name); });
        edtUser->setText(QString::fromStdString(user.userName));
        // OkExecute passes this name to modifyUser to say which user is meant, so it must not be
        // edited. Problem() also takes read-only as the sign of an existing user and skips the
        // name check.
        edtUser->setReadOnly(true);
        edtPassword->clear();
        edtConfirmPassword->clear();
        // The names may change alone: empty password boxes keep the password.
        edtPassword->setPlaceholderText(KeepPasswordHint);
        edtConfirmPassword->setPlaceholderText(KeepPasswordHint);
        edtFirstName->setText(QString::fromStdString(user.firstName));
        edtMiddleName->setText(QString::fromStdString(user.middleName));
        edtLastName->setText(QString::fromStdString(user.lastName));
        SecurityAction = ActionModifyUser;
    } else {
        // "Add" comes here with another user still in the form, so the read-only state and the
        // password hints are undone along with the texts.
        for (QLineEdit* e : {edtUser, edtPassword, edtConfirmPassword, edtFirstName, edtMiddleName, edtLastName})
            e->clear();
        edtUser->setReadOnly(false);
        edtPassword->setPlaceholderText(QString());
        edtConfirmPassword->setPlaceholderText(QString());
        SecurityAction = ActionAddUser;
    }
}

bool TfrmUserInformation::CheckAdminLogin()
{
    const QString sysdba = QStringLiteral("SYSDBA");
    // The login is skipped only if the dialog was opened for SYSDBA and the service already logs
    // in as SYSDBA. With another user in EditedUserName it is asked for even when the service has
    // that login.
    if (EditedUserName == sysdba && SecurityService->userName() == "SYSDBA")
        return true;
    std::optional<platform::LoginAnswer> login =
        platform::dialogs().login(this, QString::fromStdString(SecurityService->serverName()), QString());
    if (!login)
        return false;
    // Compared in capitals, so "sysdba" passes as well. This return and the one before it come
    // before the service is touched, which keeps its login and attachment.
    if (login->user.toUpper() != sysdba) {
        platform::showMessage(platform::MsgKind::Plain, QStringLiteral("Operation nur als System Administrator erlaubt."),
                              platform::Ok, this);
        return false;
    }
    // The name goes to the server as typed; the login stays with the service (also when
    // it fails) until the connection is set again.
    fb::Login typed{login->user.toStdString(), login->password.toStdString()};
    // typed holds its own copy by now, so the answer's password can go; the one in typed follows
    // once the service has the login.
    platform::wipe(login->password);
    // The attachment of the login before goes without a round trip on the window's thread.
    platform::letGo([previous = SecurityService->takeAttachment()]() mutable { previous.detach(); });
    // With the old attachment taken away above, the empty request below has to attach anew and so
    // tries this login. Had the attachment stayed, the request would succeed without testing
    // anything.
    SecurityService->setLogin(typed);
    platform::wipe(typed.password);
    // A cancel ends without a message and an error is shown here, so the callers only have to look
    // at the returned bool.
    try {
        users::onSecurityService(this, *SecurityService, QStringLiteral("Logging in as %1\u2026").arg(login->user),
                                 [](fb::SecurityService&) {});
    } catch (const platform::Cancelled&) {
        return false;
    } catch (const std::exception& e) {
        platform::showError(e);
        return false;
    }
    return true;
}

QString TfrmUserInformation::Problem() const
{
    // A mismatch is reported only once the second box has text, so no message appears while the
    // first password is being typed. OkUpdate keeps "&Ok" disabled during that time.
    if (!edtConfirmPassword->text().isEmpty() && edtPassword->text() != edtConfirmPassword->text())
        return QStringLiteral("Passwords do not match");
    // The checks report by throwing, and the message of the first one that fails becomes the
    // problem shown; later ones are not reached. An empty new name gives no message, as OkUpdate
    // handles it.
    try {
        // A new user's name as the server's security services would take it.
        if (!edtUser->isReadOnly() && !edtUser->text().isEmpty())
            fb::securityUserName(utf8(edtUser));
        fb::checkPersonName("first", utf8(edtFirstName));
        fb::checkPersonName("middle", utf8(edtMiddleName));
        fb::checkPersonName("last", utf8(edtLastName));
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

bool TfrmUserInformation::PasswordChanges() const
{
    // A new user needs a password in any case. For an existing one, text in either box counts, so
    // a password typed only into the second box shows up as a mismatch and is not silently
    // dropped.
    return SecurityAction == ActionAddUser || !edtPassword->text().isEmpty() || !edtConfirmPassword->text().isEmpty();
}

TfrmUserInformation::UserFields TfrmUserInformation::StoreUserFields() const
{
    // These two checks hold whatever the state of the button, so OkExecute can rely on the fields
    // it gets.
    if (edtPassword->text() != edtConfirmPassword->text())
        throw std::runtime_error("Passwords do not match");
    if (SecurityAction == ActionAddUser && edtPassword->text().isEmpty())
        throw std::runtime_error("A new user needs a password: type it in both password boxes");
    UserFields f;
    f.user.userName = utf8(edtUser);
    // Left unset, the password tells OkExecute to change the names only. When set it is not empty:
    // the boxes are equal by now, and an empty pair was refused above for a new user and means no
    // change for an existing one.
    if (PasswordChanges())
        f.password = utf8(edtPassword);
    f.user.firstName = utf8(edtFirstName);
    f.user.middleName = utf8(edtMiddleName);
    f.user.lastName = utf8(edtLastName);
    return f;
}

void TfrmUserInformation::OkUpdate()
{
    // For an existing user without other problems, two empty password boxes leave "&Ok" enabled.
    // Typing "abc" into the first makes PasswordChanges() true while the boxes differ, so the
    // button goes off until the second box reads "abc" too.
    const QString problem = Problem();
    lblProblem->setText(problem);
    lblProblem->setVisible(!problem.isEmpty());
    // A new user needs a password typed twice; a user who is changed keeps the password
    // while both boxes stay empty.
    const bool passwordReady = PasswordChanges() ? !edtPassword->text().isEmpty()
                                                       && edtPassword->text() == edtConfirmPassword->text()
                                                 : true;
    btnOk->setEnabled(problem.isEmpty() && passwordReady && !edtUser->text().isEmpty());
}

void TfrmUserInformation::btnOkClick()
{
    // Becomes true only if OkExecute returns without throwing. After a failure the dialog stays
    // open with its entries, ready for another try.
    bool done = false;
    platform::guarded([&] {
        OkExecute();
        done = true;
    });
    if (done)
        accept();
}

void TfrmUserInformation::OkExecute()
{
    // Throws before a request is made when the passwords do not fit.
    UserFields fields = StoreUserFields();
    std::string password = fields.password.value_or(std::string());
    // Wiping works on the string inside and leaves the optional set, so fields.password can still
    // tell further down whether the password is to change.
    if (fields.password)
        platform::wipe(*fields.password);
    const platform::WipeAtEnd wipe(password);
    const fb::UserRecord user = fields.user;
    // Both requests run on another thread, so they carry copies of the values and touch no widget.
    if (SecurityAction == ActionAddUser) {
        users::onSecurityService(this, *SecurityService,
                                 QStringLiteral("Adding the user %1\u2026").arg(QString::fromStdString(user.userName)),
                                 [user, password](fb::SecurityService& s) mutable {
                                     // The request has its own copy of the password, wiped when it
                                     // ends, also when addUser throws.
                                     const platform::WipeAtEnd wipe(password);
                                     s.addUser(user, password);
                                 });
        platform::showMessage(platform::MsgKind::Plain, QStringLiteral("Benutzer wurde hinzugefügt."), platform::Ok, this);
    } else {
        users::onSecurityService(
            this, *SecurityService, QStringLiteral("Changing the user %1\u2026").arg(QString::fromStdString(user.userName)),
            [user, change = fb::UserChange{fields.password ? std::optional<std::string>(password) : std::nullopt,
                                           user.firstName, user.middleName, user.lastName}](
                fb::SecurityService& s) mutable {
                // WipeAtEnd needs a string to work on; when the password stays, it gets this one.
                std::string none;
                const platform::WipeAtEnd wipe(change.password ? *change.password : none);
                s.modifyUser(user.userName, change);
            });
        platform::showMessage(platform::MsgKind::Plain, QStringLiteral("Benutzer wurde geändert."), platform::Ok, this);
    }
}

void TfrmUserInformation::BtnAddClick()
{
    // "Add" only turns the form into an empty one; the user is created when "&Ok" is pressed.
    // Without the login the form keeps the user it shows.
    if (!CheckAdminLogin())
        return;
    LoadUser(QString());
    SecurityAction = ActionAddUser;
    edtUser->setFocus();
}

void TfrmUserInformation::BtnDeleteClick()
{
    // The button's connection reads result() after this method, so an older value is cleared
    // first: a refused login has to leave 0 for the dialog to stay open.
    setResult(0);
    if (!CheckAdminLogin())
        return;
    // From here the dialog closes with the OK result, whatever happens in the list.
    setResult(QDialog::Accepted);
    // The accepted result also makes EditServerUser return true, so the user list counts as
    // changed even when reading or deleting fails or the list is cancelled.
    const std::vector<fb::UserRecord> users =
        users::onSecurityService(this, *SecurityService, QStringLiteral("Reading the server's users\u2026"),
                                 [](fb::SecurityService& s) { return s.displayUsers(); });
    // The user to delete is picked here from the server's whole list and need not be the one in
    // the form.
    TFrmListIBUser list(this);
    list.LblServer->setText(list.LblServer->text() + QString::fromStdString(SecurityService->serverName()));
    for (const fb::UserRecord& user : users)
        list.ListBoxuser->addItem(QString::fromStdString(user.userName));
    // The list is accepted only after a Yes to its question, and SelectedUserName is meant to be
    // read only then.
    if (list.exec() == QDialog::Accepted) {
        users::onSecurityService(this, *SecurityService,
                                 QStringLiteral("Deleting the user %1\u2026").arg(list.SelectedUserName),
                                 [name = list.SelectedUserName.toStdString()](fb::SecurityService& s) {
                                     s.deleteUser(name);
                                 });
        platform::showMessage(platform::MsgKind::Plain, QStringLiteral("Benutzer wurde gelöscht."), platform::Ok, this);
    }
}

void TfrmUserInformation::done(int result)
{
    // accept(), reject() and the window's close button all end in done(), so the passwords leave
    // the boxes on each of these ways. It happens before the base call, which hides the dialog and
    // sends its finished signals.
    edtPassword->clear();
    edtConfirmPassword->clear();
    QDialog::done(result);
}

void TfrmUserInformation::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// With a user loaded, typing starts in the password box, as the name is read-only; an empty form
// starts at the name.
void TfrmUserInformation::FormShow()
{
    (edtUser->text().isEmpty() ? edtUser : edtPassword)->setFocus();
}
