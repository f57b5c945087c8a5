/*
 * Builds and drives a print preview dialog around a single preview control. Toolbar commands, a
 * zoom menu and mouse clicks become page and scale calls on that control, which reports the page
 * shown back through its PreviewPage signal. Status tips raised inside the dialog are caught by an
 * event filter and written to the left status panel, while the right panel shows the page. The
 * constructor creates the widgets first and installs the filter last; each program-initiated show
 * then refreshes the preview and starts at the first page.
 */
#include "textview/IBPrintPreview.h"

#include "platform/BusyCursor.h"
#include "platform/CurrentPrinter.h"
#include "platform/ErrorDisplay.h"
#include "textview/CommandIcons.h"
#include "textview/SynEditPrint.h"
#include "textview/SynEditPrintPreview.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using textview::CommandIcon;

// ---- TApplicationEvents ------------------------------------------------------------------

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent)
{
    // The filter sees only events delivered to the parent itself, which is enough because an
    // unhandled status tip climbs to the window. With no parent, nothing is filtered and OnHint
    // never fires.
    if (parent)
        parent->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() = default;

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Status tips travel from the control under the mouse up to its window.
    if (event->type() == QEvent::StatusTip && OnHint) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        platform::guarded([&] { OnHint(tip); });
        // Returning true ends delivery here, so the parent does not process the tip as well. An
        // empty tip, sent when the mouse leaves a control, also gets through and clears the panel
        // text.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- TTestPrintPreviewDlg ----------------------------------------------------------------

void TTestPrintPreviewDlg::SetHint(QAction* action, const QString& hint)
{
    // Only the first bar splits the hint: "First|Go to first page" gives the tooltip "First" and
    // the status tip "Go to first page". Without a bar, the whole text serves as both.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? hint : hint.left(bar);
    const QString longHint = bar < 0 ? hint : hint.mid(bar + 1);
    action->setToolTip(shortHint);
    action->setStatusTip(longHint);
}

// Joins the two parts back into the form SetHint accepts. A hint set without a bar comes back
// doubled, so "Close" reads as "Close|Close".
QString TTestPrintPreviewDlg::Hint(const QAction* action)
{
    return action->toolTip() + QLatin1Char('|') + action->statusTip();
}

QString TTestPrintPreviewDlg::PrintHintFor(const QString& printerName)
{
    // A single arg call fills both places, since QString::arg replaces every occurrence of the
    // lowest-numbered marker. For a printer called Laser the result is "Print (Laser)|Print the
    // document on Laser".
    return QStringLiteral("Print (%1)|Print the document on %1").arg(printerName);
}

TTestPrintPreviewDlg::TTestPrintPreviewDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TestPrintPreviewDlg"));
    setWindowTitle(QStringLiteral("Print Preview"));
    // CustomizeWindowHint switches off the default title bar set, so each wanted button has to be
    // listed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    struct Command {
        // A reference to the dialog's member pointer, so the loop below can store the new action
        // in the member even though the table is const.
        QAction*& action;
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
        CommandIcon icon;
        void (TTestPrintPreviewDlg::*handler)();
    };
    const Command commands[] = {
        {FirstCmd, "FirstCmd", "First", "First|Go to first page", QKeySequence(Qt::ALT | Qt::Key_F), CommandIcon::First,
         &TTestPrintPreviewDlg::FirstCmdExecute},
        {PrevCmd, "PrevCmd", "Previous", "Previous|Go to previous page", QKeySequence(Qt::ALT | Qt::Key_P),
         CommandIcon::Previous, &TTestPrintPreviewDlg::PrevCmdExecute},
        {NextCmd, "NextCmd", "Next", "Next|Go to next page", QKeySequence(Qt::ALT | Qt::Key_N), CommandIcon::Next,
         &TTestPrintPreviewDlg::NextCmdExecute},
        {LastCmd, "LastCmd", "Last", "Last|Go to last page", QKeySequence(Qt::ALT | Qt::Key_L), CommandIcon::Last,
         &TTestPrintPreviewDlg::LastCmdExecute},
        {ZoomCmd, "ZoomCmd", "FitCmd", "Zoom|Zoom In/Out", QKeySequence(Qt::ALT | Qt::Key_Z), CommandIcon::Zoom,
         &TTestPrintPreviewDlg::ZoomCmdExecute},
        {PrintCmd, "PrintCmd", "Print", "Print|Print the document", QKeySequence(Qt::CTRL | Qt::Key_P),
         CommandIcon::Print, &TTestPrintPreviewDlg::PrintCmdExecute},
        {CloseCmd, "CloseCmd", "Close", "Close|Close Print Preview", QKeySequence(Qt::ALT | Qt::Key_C),
         CommandIcon::Close, &TTestPrintPreviewDlg::CloseCmdExecute},
    };
    for (const Command& c : commands) {
        c.action = new QAction(textview::commandIcon(c.icon), QString::fromUtf8(c.caption), this);
        c.action->setObjectName(QString::fromLatin1(c.name));
        SetHint(c.action, QString::fromUtf8(c.hint));
        c.action->setShortcut(c.shortcut);
        connect(c.action, &QAction::triggered, this, platform::slot(this, c.handler));
        ActionList << c.action;
    }
    // Attaching the actions to the dialog itself keeps their shortcuts working in this window
    // independently of the toolbar buttons.
    addActions(ActionList);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const struct {
        QAction*& item;
        const char* name;
        const char* caption;
        // The tag tells Fitto1Click what to do: a positive value is a scale in percent, -1 and -2
        // select the whole page and page width modes, and 0 marks the separator.
        int tag;
    } items[] = {
        {Fitto1, "Fitto1", "Whole page", -1}, {Pagewidth1, "Pagewidth1", "Page width", -2}, {N1, "N1", "-", 0},
        {N251, "N251", "25%", 25},            {N501, "N501", "50%", 50},                    {N1001, "N1001", "100%", 100},
        {N2001, "N2001", "200%", 200},        {N4001, "N4001", "400%", 400},
    };
    for (const auto& i : items) {
        if (i.tag == 0) {
            i.item = PopupMenu1->addSeparator();
        } else {
            i.item = PopupMenu1->addAction(QString::fromUtf8(i.caption));
            // The pointer is copied into a local so that the lambda holds the action itself, not a
            // reference into the table, which is gone once the constructor returns.
            QAction* item = i.item;
            connect(item, &QAction::triggered, this, [this, item] { platform::guarded([&] { Fitto1Click(item); }); });
        }
        i.item->setObjectName(QString::fromLatin1(i.name));
        i.item->setData(i.tag);
    }

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(17, 17));
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; }"));
    // Creates a button, stores it in the given member and appends it to the toolbar, so the order
    // of the calls below is the order on screen. Icon, tooltip and enabled state follow the
    // action.
    auto button = [this](QToolButton*& b, const char* name, QAction* action) {
        b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setMinimumSize(24, 23);
        ToolBar1->addWidget(b);
    };
    button(FirstBtn, "FirstBtn", FirstCmd);
    button(PrevBtn, "PrevBtn", PrevCmd);
    button(NextBtn, "NextBtn", NextCmd);
    button(LastBtn, "LastBtn", LastCmd);
    ToolBar1->addSeparator();
    button(ZoomBtn, "ZoomBtn", ZoomCmd);
    ZoomBtn->setMenu(PopupMenu1);
    // Splits the button: the main part triggers ZoomCmd, which returns to the whole page, and the
    // arrow opens the menu of scales.
    ZoomBtn->setPopupMode(QToolButton::MenuButtonPopup);
    ZoomBtn->setMinimumSize(36, 23);
    ToolBar1->addSeparator();
    button(PrintBtn, "PrintBtn", PrintCmd);
    ToolBar1->addSeparator();
    button(CloseBtn, "CloseBtn", CloseCmd);

    SynEditPrintPreview = new TSynEditPrintPreview(this);
    SynEditPrintPreview->setObjectName(QStringLiteral("SynEditPrintPreview"));
    SynEditPrintPreview->SetScaleMode(pscWholePage);
    connect(SynEditPrintPreview, &TSynEditPrintPreview::MouseDown, this, [this](Qt::MouseButton b, const QPoint&) {
        platform::guarded([&] { SynEditPrintPreviewMouseDown(b); });
    });
    // The page commands never write the page number themselves; the right panel changes only
    // through this signal.
    connect(SynEditPrintPreview, &TSynEditPrintPreview::PreviewPage, this, [this](int page) {
        platform::guarded([&] { SynEditPrintPreviewPreviewPage(page); });
    });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    const int widths[2] = {400, 100};
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(StatusBar);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setFixedWidth(widths[i]);
        StatusBar->addWidget(m_panels[i]);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // The stretch factor gives the preview the spare height, while the toolbar and status bar keep
    // their own.
    layout->addWidget(SynEditPrintPreview, 1);
    layout->addWidget(StatusBar);

    // Restored: 516 by 420 pixels, centred; the dialog opens maximised.
    resize(516, 420);
    setWindowState(Qt::WindowMaximized);

    // Comes last because the hint handler installed here writes to a status panel, which must
    // exist by then.
    FormCreate();
}

TTestPrintPreviewDlg::~TTestPrintPreviewDlg()
{
    // Removes the filter while the dialog's members are still alive. Left to Qt's child cleanup,
    // it would go only after this class's part had been destroyed, with a handler still pointing
    // at it.
    FormDestroy();
}

QString TTestPrintPreviewDlg::StatusPanelText(int panel) const
{
    // Panel 0 holds the hint and panel 1 the page; any other index yields a null string instead of
    // reading past the array.
    if (panel < 0 || panel > 1)
        return QString();
    return m_panels[panel]->text();
}

void TTestPrintPreviewDlg::FormCreate()
{
    AppEvents = new TApplicationEvents(this);
    AppEvents->OnHint = [this](const QString& hint) { ApplicationEventsHint(hint); };
}

void TTestPrintPreviewDlg::FormDestroy()
{
    delete AppEvents;
    AppEvents = nullptr;
}

void TTestPrintPreviewDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps the user on the current page.
    if (!event->spontaneous())
        platform::guarded([this] { FormShow(); });
}

void TTestPrintPreviewDlg::FormShow()
{
    // The preview is refreshed before moving to the first page, so that the move works on the
    // current document.
    SynEditPrintPreview->UpdatePreview();
    SynEditPrintPreview->FirstPage();
    const QString printer = platform::currentPrinterName();
    // With no printer name the print command keeps the hint it already has, at first the general
    // one from the command table.
    if (!printer.isEmpty())
        SetHint(PrintCmd, PrintHintFor(printer));
}

void TTestPrintPreviewDlg::FirstCmdExecute() { SynEditPrintPreview->FirstPage(); }
void TTestPrintPreviewDlg::PrevCmdExecute() { SynEditPrintPreview->PreviousPage(); }
void TTestPrintPreviewDlg::NextCmdExecute() { SynEditPrintPreview->NextPage(); }
void TTestPrintPreviewDlg::LastCmdExecute() { SynEditPrintPreview->LastPage(); }
void TTestPrintPreviewDlg::ZoomCmdExecute() { SynEditPrintPreview->SetScaleMode(pscWholePage); }

// Prints through the same component the preview displays. Nothing happens when none is attached or
// when ensurePrintTarget returns false.
void TTestPrintPreviewDlg::PrintCmdExecute()
{
    TSynEditPrint* print = SynEditPrintPreview->SynEditPrint();
    if (!print)
        return;
    QPrinter& printer = platform::currentPrinter();
    if (!platform::ensurePrintTarget(printer, this, true))
        return;
    {
        // The inner block limits the busy cursor to the print call; it ends before the preview is
        // refreshed.
        platform::BusyCursor busy;
        print->Print(&printer);
    }
    SynEditPrintPreview->UpdatePreview();
}

void TTestPrintPreviewDlg::CloseCmdExecute()
{
    close();
}

void TTestPrintPreviewDlg::Fitto1Click(QAction* item)
{
    const int tag = item->data().toInt();
    switch (tag) {
    case -1: SynEditPrintPreview->SetScaleMode(pscWholePage); break;
    case -2: SynEditPrintPreview->SetScaleMode(pscPageWidth); break;
    case 0: break;
    default: SynEditPrintPreview->SetScalePercent(tag); break;
    }
}

// The left button zooms in and any other button zooms out. From the whole page a left click goes
// straight to 100%, then doubles to 200% and 400%, where it stays.
void TTestPrintPreviewDlg::SynEditPrintPreviewMouseDown(Qt::MouseButton button)
{
    const int p = SynEditPrintPreview->ScalePercent();
    if (button == Qt::LeftButton) {
        if (SynEditPrintPreview->ScaleMode() == pscWholePage)
            SynEditPrintPreview->SetScalePercent(100);
        else
            SynEditPrintPreview->SetScalePercent(std::min(2 * p, 400));
    } else {
        // Halving is integer division with a floor of 25: 100 becomes 50, then 25, and stays
        // there. It starts from the current percentage even in whole page mode, and the result is
        // a fixed scale.
        SynEditPrintPreview->SetScalePercent(std::max(p / 2, 25));
    }
}

void TTestPrintPreviewDlg::SynEditPrintPreviewPreviewPage(int page)
{
    m_panels[1]->setText(QStringLiteral(" Page: ") + QString::number(page));
}

void TTestPrintPreviewDlg::ApplicationEventsHint(const QString& hint)
{
    m_panels[0]->setText(QStringLiteral("  ") + hint);
}
