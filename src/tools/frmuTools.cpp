/*
 * Runs the dialog that lists the configured tools and changes them. Row i of lbTools stands for
 * tool i in ToolTitleList and in the store, and the handlers pass row numbers on as tool indexes,
 * so the list must not be sorted or filtered. Buttons trigger actions, and the actions call the
 * Execute methods, which open TfrmAddTools for input and leave storing to the ToolStore functions.
 * The selection decides whether Delete and Edit are enabled.
 */
#include "tools/frmuTools.h"

#include "platform/ErrorDisplay.h"
#include "tools/ToolStore.h"
#include "tools/frmuAddTool.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

// lbTools is drawn by its dialog, at a fixed item height of 16.
class ToolListDelegate : public QStyledItemDelegate {
public:
    // lbTools becomes the delegate's parent and deletes it, so the list must exist before the
    // delegate is made.
    explicit ToolListDelegate(const TfrmTools* form) : QStyledItemDelegate(form->lbTools), m_form(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_form->lbToolsDrawItem(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height is the same for each row, which setUniformItemSizes on the list relies on.
        return QSize(option.rect.width(), 16);
    }

private:
    const TfrmTools* m_form;
};

// A push button that stands for an action: it runs the action and follows its state.
void bind(QPushButton* button, QAction* action)
{
    // The text is taken over once; later changes of the action reach only the enabled state.
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button is the context object, so the connection ends when the button is destroyed.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

} // namespace

TfrmTools::TfrmTools(QWidget* parent) : TDialog(parent)
{
    setWindowTitle(QStringLiteral("Tools"));
    setClientSize(305, 255);

    Label1 = new QLabel(QStringLiteral("Configured &Tools:"), this);
    Label1->setGeometry(8, 6, 200, 16);
    lbTools = new QListWidget(this);
    lbTools->setGeometry(8, 24, 201, 223);
    lbTools->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTools->setUniformItemSizes(true);
    lbTools->setItemDelegate(new ToolListDelegate(this));
    Label1->setBuddy(lbTools);

    ToolAdd = new QAction(QStringLiteral("&Add"), this);
    ToolDelete = new QAction(QStringLiteral("&Delete"), this);
    ToolEdit = new QAction(QStringLiteral("&Edit"), this);
    connect(ToolAdd, &QAction::triggered, this, platform::slot(this, &TfrmTools::ToolAddExecute));
    connect(ToolDelete, &QAction::triggered, this, platform::slot(this, &TfrmTools::ToolDeleteExecute));
    connect(ToolEdit, &QAction::triggered, this, platform::slot(this, &TfrmTools::ToolEditExecute));

    auto button = [this](QAction* action, int top) {
        auto* b = new QPushButton(this);
        b->setGeometry(216, top, 81, 25);
        bind(b, action);
        return b;
    };
    btnAdd = button(ToolAdd, 24);
    btnDelete = button(ToolDelete, 56);
    btnEdit = button(ToolEdit, 88);
    btnAdd->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setGeometry(216, 222, 81, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    connect(lbTools, &QListWidget::itemSelectionChanged, this, platform::slot(this, &TfrmTools::ToolDeleteUpdate));
    // No selection signal has come yet, so this call gives Delete and Edit their first state:
    // disabled, as the list is empty.
    ToolDeleteUpdate();
    lbTools->setFocus();
}

void TfrmTools::showEvent(QShowEvent* event)
{
    TDialog::showEvent(event);
    // A dialog can get more than one show event, and FormShow appends to the list, so a second run
    // would show each title twice.
    if (!m_shown) {
        m_shown = true;
        platform::guarded([this] { FormShow(); });
    }
}

void TfrmTools::FormShow()
{
    lbTools->addItems(ToolTitleList);
    lbTools->setFocus();
}

void TfrmTools::ToolDeleteUpdate()
{
    // Asks for the selection and not for the current row, since a row can be current without being
    // selected.
    const bool selected = !lbTools->selectedItems().isEmpty();
    ToolDelete->setEnabled(selected);
    ToolEdit->setEnabled(selected);
}

void TfrmTools::ToolAddExecute()
{
    TfrmAddTools dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The new row goes to the end, matching AddTool, which stores the tool at the index "Count".
    lbTools->addItem(dialog.edtTitle->text());
    AddTool(ToolEntry{dialog.edtTitle->text(), dialog.edtProgram->text(), dialog.edtWorkingDir->text(),
                      dialog.edtParams->text()});
}

void TfrmTools::ToolEditExecute()
{
    const int i = lbTools->currentRow();
    // Both tests are needed: the current row gives the index, the selection tells whether the user
    // really marked it.
    if (i < 0 || lbTools->selectedItems().isEmpty())
        return;
    TfrmAddTools dialog(this);
    // The list knows only titles, so the other three fields have to come from the store.
    const ToolEntry old = ReadToolEntry(i);
    dialog.edtTitle->setText(old.Title);
    dialog.edtProgram->setText(old.Path);
    dialog.edtWorkingDir->setText(old.WorkingDir);
    dialog.edtParams->setText(old.Params);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Row and store entry are changed in place, so the tool keeps its index.
    lbTools->item(i)->setText(dialog.edtTitle->text());
    EditTool(i, ToolEntry{dialog.edtTitle->text(), dialog.edtProgram->text(), dialog.edtWorkingDir->text(),
                          dialog.edtParams->text()});
}

void TfrmTools::ToolDeleteExecute()
{
    const int p = lbTools->currentRow();
    if (p < 0 || lbTools->selectedItems().isEmpty())
        return;
    // The row is still in the list here, and DeleteTool expects the count from before the
    // deletion: with three rows it keeps two titles.
    DeleteTool(p, lbTools->count());
    // Painting is held back while the list is emptied and refilled, which avoids flicker.
    lbTools->setUpdatesEnabled(false);
    lbTools->clear();
    lbTools->addItems(ToolTitleList);
    // No row is left current, so a second press of Delete can't remove the tool that moved up.
    lbTools->setCurrentRow(-1);
    lbTools->setUpdatesEnabled(true);
    ToolDeleteUpdate();
    // The list now holds just the remaining tools, so its length is the new "Count", which
    // DeleteTool left unwritten.
    WriteToolCount(lbTools->count());
}

void TfrmTools::lbToolsDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses the same painter for other items, so font, pen and direction are put back at
    // the end.
    painter->save();
    painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    painter->setFont(font());
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setLayoutDirection(layoutDirection());

    const QFontMetrics metrics(font());
    const int h = metrics.height();
    QRect band = option.rect;
    // Centres the text line in the row: for a row top of 32, a height of 16 and a font height of
    // 14 it gives (32 + 32 + 16 - 14) / 2 = 33.
    const int top = (option.rect.top() + option.rect.top() + option.rect.height() - h) / 2;
    band.setTop(top);
    band.setHeight(h);
    // Indents the text by the width of one "W", so the margin grows with the font.
    band.setLeft(band.left() + metrics.horizontalAdvance(QLatin1Char('W')));
    painter->drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}
