/*
 * Lets the user pick one name from a list and confirm its deletion, but deletes nothing itself.
 * The constructor builds the controls with an empty list. BtnDeleteClick checks the selection,
 * asks, stores the name in SelectedUserName and closes the dialog with accept; the deletion itself
 * is left to the opener. Cancel ends it with reject and leaves that name untouched.
 */
#include "users/ListIBUserFrm.h"

#include "monitor/MonitorTree.h"
#include "monitor/Pictures.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFrmListIBUser::TFrmListIBUser(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmListIBUser"));
    setWindowTitle(QStringLiteral("Interbase/FireBird User"));
    setWindowIcon(pictures::treeIcon(monitor::PicUsers));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    LblServer = new QLabel(QStringLiteral("Server :"), this);
    LblServer->setObjectName(QStringLiteral("LblServer"));
    // Starts from the label's own font, so only the weight changes and family and size stay.
    QFont bold = LblServer->font();
    bold.setBold(true);
    LblServer->setFont(bold);
    ListBoxuser = new QListWidget(this);
    ListBoxuser->setObjectName(QStringLiteral("ListBoxuser"));
    ListBoxuser->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxuser->setMinimumSize(326, 217);
    BtnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {BtnDelete, btnCancel})
        b->setMinimumSize(75, 25);
    // Enter in the list asks to delete the selected user; on a focused button it presses that one.
    BtnDelete->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 11);
    layout->setSpacing(4);
    layout->addWidget(LblServer);
    layout->addWidget(ListBoxuser, 1);
    layout->addSpacing(19);
    layout->addLayout(buttons);
    // Ties the dialog to the layout's size hint: the user can't resize it, and it follows the
    // minimum sizes set above.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(btnCancel, ListBoxuser);
    setTabOrder(ListBoxuser, BtnDelete);
    // Cancel starts with the focus, so an Enter pressed at once closes the dialog and doesn't ask
    // for a deletion.
    btnCancel->setFocus();
    move(211, 147);

    connect(BtnDelete, &QPushButton::clicked, this, platform::slot(this, &TFrmListIBUser::BtnDeleteClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmListIBUser::BtnDeleteClick()
{
    const QList<QListWidgetItem*> selected = ListBoxuser->selectedItems();
    // No selection and an item without text both give an empty name, so the one test below covers
    // both.
    const QString name = selected.isEmpty() ? QString() : selected.first()->text();
    if (name.isEmpty())
        return;
    if (!platform::confirm(QStringLiteral("Are you certain you wish to delete this user? [") + name
                               + QLatin1Char(']'),
                           this))
        return;
    // Set before accept, because the opener reads it as soon as the modal call returns.
    SelectedUserName = name;
    accept();
}
