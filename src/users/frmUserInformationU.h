#pragma once

#include "fb/SecurityService.h"

#include <QDialog>

#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The user information dialog: one registered user of the server, whose password and
// names it changes; it also adds users and deletes a user picked from a list, both only
// as SYSDBA. It works through the security service the opener gives it and attaches
// that service only for each request.
class TfrmUserInformation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserInformation(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* edtUser;
    QLabel* Label2;
    QLineEdit* edtPassword;
    QLabel* Label3;
    QLineEdit* edtConfirmPassword;
    // Says next to the boxes why "&Ok" is not enabled (mismatched passwords, a name
    // the server could not take); empty and hidden otherwise.
    QLabel* lblProblem;
    QGroupBox* GroupBox2;
    QLabel* Label4;
    QLineEdit* edtFirstName;
    QLabel* Label5;
    QLineEdit* edtMiddleName;
    QLabel* Label6;
    QLineEdit* edtLastName;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* BtnAdd;
    QPushButton* BtnDelete;

    // Set by the opener before LoadUser: the service (not owned) and the user name the
    // dialog was opened for.
    fb::SecurityService* SecurityService = nullptr;
    QString EditedUserName;

    enum TSecurityAction { ActionAddUser, ActionModifyUser };
    TSecurityAction SecurityAction = ActionModifyUser;

    // Fills the dialog with one user (modify mode), or empties it for a new user (add
    // mode) when the name is empty.
    void LoadUser(const QString& name);
    // True when the service may be used as SYSDBA; asks for SYSDBA's login unless the
    // dialog was opened for SYSDBA with SYSDBA's login.
    bool CheckAdminLogin();

    // The boxes as the service takes them; fails with "Passwords do not match", and for a
    // new user without a password. A changed user whose password boxes are both empty keeps
    // the password: no password then.
    struct UserFields {
        fb::UserRecord user;
        std::optional<std::string> password;
    };
    UserFields StoreUserFields() const;
    // Whether "&Ok" sets a password: always for a new user, for a changed one when a
    // password box holds something.
    bool PasswordChanges() const;

    // Why the boxes cannot be stored as they are; empty when they can.
    QString Problem() const;

    // Handlers
    void OkUpdate();
    void OkExecute();
    void BtnAddClick();
    void BtnDeleteClick();

    // "&Ok": closes the dialog with the OK result when the user was added or changed;
    // after an error (shown in the error display) the dialog stays open, its boxes filled.
    void btnOkClick();

    // Clears the password boxes whenever the dialog closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;   // FormShow

private:
    void FormShow();
};
