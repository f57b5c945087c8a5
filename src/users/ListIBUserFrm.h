#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

// The users list dialog: the registered users of a server, from which one is picked and
// confirmed for deletion. The opener fills LblServer and ListBoxuser, shows it modally
// and, on the OK result, reads SelectedUserName.
class TFrmListIBUser : public QDialog {
    Q_OBJECT
public:
    explicit TFrmListIBUser(QWidget* parent = nullptr);

    QLabel* LblServer;
    QListWidget* ListBoxuser;
    QPushButton* BtnDelete;
    QPushButton* btnCancel;

    QString SelectedUserName;   // the user confirmed for deletion

    // Asks whether the selected user is to be deleted; closes the dialog with the OK
    // result on Yes, otherwise it stays open (also when nothing is selected).
    void BtnDeleteClick();
};
