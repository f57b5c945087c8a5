#pragma once

#include "tools/frmuDlgClass.h"

class QAction;
class QLabel;
class QListWidget;
class QModelIndex;
class QPainter;
class QPushButton;
class QStyleOptionViewItem;

// The tools dialog: the configured tools with Add, Edit and Delete. Every change is
// written to the key store at once.
class TfrmTools : public TDialog {
    Q_OBJECT
public:
    explicit TfrmTools(QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* lbTools;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* Button1;
    QAction* ToolAdd;
    QAction* ToolDelete;
    QAction* ToolEdit;

    void FormShow();
    void ToolAddExecute();
    void ToolEditExecute();
    void ToolDeleteExecute();
    void ToolDeleteUpdate();
    // Draws one item of lbTools.
    void lbToolsDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_shown = false;
};
