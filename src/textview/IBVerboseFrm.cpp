/*
 * Builds a window that shows text in an editor and lets the user save it, export it as HTML or to
 * the clipboard, and set up, preview and print it. The constructor creates the print component and
 * exporter first, then editor, commands and status bar, and leaves FormCreate to the end because
 * it needs the print component. Saving and HTML export share one SaveDialog, so each starts from
 * the name the other left. Both HTML exports share one exporter and set its fields before each
 * run. Closing only hides the window, and that hiding is what ends the loop in showModal.
 */
#include "textview/IBVerboseFrm.h"

#include "monitor/Pictures.h"
#include "platform/BusyCursor.h"
#include "platform/CurrentPrinter.h"
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "textview/CommandIcons.h"
#include "textview/HtmlExporter.h"
#include "textview/IBPageSetup.h"
#include "textview/IBPrintPreview.h"
#include "textview/SqlHighlighter.h"
#include "textview/SynEditPrint.h"
#include "textview/SynEditPrintPreview.h"
#include "textview/TextFiles.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using textview::CommandIcon;
using textview::commandIcon;

// FileName changes only when a name was chosen. After a cancel it keeps the earlier name, which
// the callers offer as the next suggestion or derive it from.
bool TSaveDialog::Execute(QWidget* parent, const QString& suggestion)
{
    const QString name = platform::dialogs().saveFileName(parent, QStringLiteral("Save As"), suggestion,
                                                          textview::platformFileFilter(Filter));
    if (name.isEmpty())
        return false;
    FileName = name;
    return true;
}

// Kept apart from Execute so that a caller can alter the chosen name first and ask about the file
// it will really write, as SaveHTMLClick does. A name that does not exist yet passes without a
// question.
bool TSaveDialog::MayWrite(QWidget* parent, const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return true;
    return platform::confirm(QStringLiteral("The file \"%1\" already exists. Do you want to replace it?")
                                 .arg(QDir::toNativeSeparators(fileName)),
                             parent);
}

TfrmVerbose::TfrmVerbose(QWidget* owner)
    : QMainWindow(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVerbose"));
    setWindowTitle(DesignCaption());
    setWindowIcon(pictures::appIcon());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    // The unique_ptr members own these two objects; SynEditPrint and SynExporterHTML are plain
    // aliases and must not be deleted. As members they are destroyed before the base class deletes
    // the child widgets, so SynEdit outlives the print component that handOverToPrint ties to it.
    m_print = std::make_unique<TSynEditPrint>();
    m_exporter = std::make_unique<TSynExporterHTML>();
    SynEditPrint = m_print.get();
    SynExporterHTML = m_exporter.get();

    SynSQLSyn = new TSynSQLSyn(this);
    SynSQLSyn->setObjectName(QStringLiteral("SynSQLSyn"));
    SynSQLSyn->SetSQLDialect(TSynSQLSyn::sqlInterbase6);

    SynEdit = new TSynEdit(this);
    SynEdit->setObjectName(QStringLiteral("SynEdit"));
    SynEdit->SetHighlighter(SynSQLSyn);
    setCentralWidget(SynEdit);
    // The handler writes to m_panels[0], which is created further down. Code placed between here
    // and there must not cause a caret change.
    connect(SynEdit, &TSynEdit::StatusChange, this, [this](int changes) {
        platform::guarded([&] { SynEditStatusChange(changes); });
    });

    // Font, colour and background stay in force for each export, while Title and Highlighter are
    // only starting values that both export handlers replace.
    SynExporterHTML->Font = QFont(QStringLiteral("Courier New"), 10);
    SynExporterHTML->FontColor = Qt::black;
    SynExporterHTML->Highlighter = SynSQLSyn;
    SynExporterHTML->Title = QStringLiteral("Untitled");
    SynExporterHTML->UseBackground = false;

    // Must run before the resize below, which adds the height of the menu bar that is filled here.
    createCommands();

    stbStatusBar = new QStatusBar(this);
    stbStatusBar->setObjectName(QStringLiteral("stbStatusBar"));
    stbStatusBar->setSizeGripEnabled(true);
    const int widths[3] = {120, 60, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(stbStatusBar);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setFixedWidth(widths[i]);
        if (i == 1)
            m_panels[i]->setAlignment(Qt::AlignCenter);
        stbStatusBar->addWidget(m_panels[i]);
    }
    setStatusBar(stbStatusBar);

    // Restored: a client area of 712 by 486 pixels; the window opens maximised.
    resize(712, 486 + menuBar()->sizeHint().height());
    setWindowState(Qt::WindowMaximized);

    FormCreate();
}

TfrmVerbose::~TfrmVerbose()
{
    FormDestroy();
}

void TfrmVerbose::createCommands()
{
    struct Command {
        // A reference to the window's own pointer member, so the loop below can assign the new
        // action through the const table. Each row therefore sets its member and needs no further
        // code.
        QAction*& action;
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
        CommandIcon icon;
        void (TfrmVerbose::*handler)();
    };
    const Command commands[] = {
        {FileOpenCmd, "FileOpenCmd", "&Save", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), CommandIcon::Save,
         &TfrmVerbose::FileSaveCmdExecute},
        {FilePageSetup, "FilePageSetup", "Page Setup", "Page setup", QKeySequence(), CommandIcon::PageSetup,
         &TfrmVerbose::FilePageSetupExecute},
        {FilePrinterSetupCmd, "FilePrinterSetupCmd", "Printer &Setup", "Printer setup", QKeySequence(),
         CommandIcon::PrinterSetup, &TfrmVerbose::FilePrinterSetupCmdExecute},
        {FilePrintPreviewCmd, "FilePrintPreviewCmd", "Print Preview", "Print preview", QKeySequence(),
         CommandIcon::PrintPreview, &TfrmVerbose::FilePrintPreviewCmdExecute},
        {FilePrintCmd, "FilePrintCmd", "&Print", "Print", QKeySequence(Qt::CTRL | Qt::Key_P), CommandIcon::Print,
         &TfrmVerbose::FilePrintCmdExecute},
        {FileExitCmd, "FileExitCmd", "&Exit", "Exit", QKeySequence(), CommandIcon::Exit, &TfrmVerbose::FileExitCmdExecute},
    };
    for (const Command& c : commands) {
        c.action = new QAction(commandIcon(c.icon), QString::fromUtf8(c.caption), this);
        c.action->setObjectName(QString::fromLatin1(c.name));
        c.action->setToolTip(QString::fromUtf8(c.hint));
        c.action->setShortcut(c.shortcut);
        c.action->setShortcutContext(Qt::WindowShortcut);
        connect(c.action, &QAction::triggered, this, platform::slot(this, c.handler));
        ActionList1 << c.action;
    }
    // Adding the actions to the window itself makes their shortcuts work wherever the focus is
    // inside it, even without the toolbar.
    addActions(ActionList1);

    // This action and the next stay out of ActionList1 and the toolbar; they have no shortcut and
    // are reached through the File menu.
    SaveHTML = new QAction(QStringLiteral("Save HTML"), this);
    SaveHTML->setObjectName(QStringLiteral("SaveHTML"));
    connect(SaveHTML, &QAction::triggered, this, platform::slot(this, &TfrmVerbose::SaveHTMLClick));
    CopytoClipboard = new QAction(QStringLiteral("Copy to Clipboard"), this);
    CopytoClipboard->setObjectName(QStringLiteral("CopytoClipboard"));
    connect(CopytoClipboard, &QAction::triggered, this, platform::slot(this, &TfrmVerbose::CopytoClipboardClick));

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->addAction(FileOpenCmd);
    File1->addSeparator();
    File1->addAction(SaveHTML);
    File1->addAction(CopytoClipboard);
    File1->addSeparator();
    File1->addAction(FilePageSetup);
    File1->addAction(FilePrinterSetupCmd);
    File1->addAction(FilePrintPreviewCmd);
    File1->addAction(FilePrintCmd);
    File1->addSeparator();
    File1->addAction(FileExitCmd);

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(17, 17));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->addAction(FileOpenCmd);
    ToolBar1->addSeparator();
    ToolBar1->addAction(FilePageSetup);
    ToolBar1->addAction(FilePrinterSetupCmd);
    ToolBar1->addAction(FilePrintPreviewCmd);
    ToolBar1->addAction(FilePrintCmd);
    ToolBar1->addSeparator();
    ToolBar1->addAction(FileExitCmd);
    // Runs after the actions are added, because the toolbar creates a button only then. Separators
    // are skipped and keep their own width.
    for (QAction* a : ToolBar1->actions())
        if (QWidget* w = ToolBar1->widgetForAction(a); w && !a->isSeparator())
            w->setFixedSize(24, 23);
}

void TfrmVerbose::FormCreate()
{
    // The print and printer setup dialogs are the platform's, reached when they are needed.
    textview::addDefaultItems(SynEditPrint->Header, SynEditPrint->Footer);
    m_closedByUser = false;
}

// Reached through closeEvent, so the Exit command sets the flag too, while a plain hide() leaves
// it alone. Nothing here clears it again after FormCreate.
void TfrmVerbose::FormClose()
{
    m_closedByUser = true;
}

void TfrmVerbose::FormDestroy()
{
    // The print component and the exporter go with the window (owned members).
}

void TfrmVerbose::closeEvent(QCloseEvent* event)
{
    platform::guarded([this] { FormClose(); });
    // The default close action: the window is hidden, not destroyed.
    event->accept();
}

// Ends a running showModal however the window came to be hidden, by closing or by hide(). Without
// a modal loop the pointer is null and nothing more happens.
void TfrmVerbose::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (m_modalLoop)
        m_modalLoop->quit();
}

// Blocks until the window is hidden, while events are still processed. The loop lives on this
// stack frame, so m_modalLoop is valid only during the call.
void TfrmVerbose::showModal()
{
    // The window may be destroyed while the loop runs. The guarded pointer then turns null, and
    // the members are not touched afterwards.
    QPointer<TfrmVerbose> self(this);
    QEventLoop loop;
    m_modalLoop = &loop;
    // Set before show(), since a change of modality does not take effect on a window that is
    // already visible.
    setWindowModality(Qt::ApplicationModal);
    show();
    // If the window was hidden again during show(), the quit() came before the loop started and
    // had no effect; exec would then wait for a hide that has already happened.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (self) {
        m_modalLoop = nullptr;
        setWindowModality(Qt::NonModal);
    }
}

QString TfrmVerbose::DesignCaption() { return QStringLiteral("ZE/DI Vovadu"); }

// The subject "orders" gives the design caption followed by " - orders"; an empty one gives the
// caption alone. The title is also used for the HTML file and as the print caption.
void TfrmVerbose::setSubject(const QString& subject)
{
    setWindowTitle(subject.isEmpty() ? DesignCaption() : DesignCaption() + QStringLiteral(" - ") + subject);
}

// The export handlers ask the editor for its highlighter each time, so they follow this change as
// well.
void TfrmVerbose::showPlainText()
{
    SynEdit->SetHighlighter(nullptr);
}

void TfrmVerbose::scrollToLastLines()
{
    // With 100 lines and room for 30, the top line requested is 100 - 30 + 3 = 73, a little past
    // the last full page, which leaves space below the end of the text.
    SynEdit->SetTopLine(SynEdit->Lines().Count() - SynEdit->LinesInWindow() + 3);
}

QString TfrmVerbose::StatusPanelText(int panel) const
{
    // The bounds match the three labels made in the constructor; other numbers give an empty
    // string.
    if (panel < 0 || panel > 2)
        return QString();
    return m_panels[panel]->text();
}

void TfrmVerbose::SynEditStatusChange(int changes)
{
    if (changes & (scAll | scCaretX | scCaretY))
        m_panels[0]->setText(QString::asprintf("Ln:%6d, Col:%3d", SynEdit->CaretY(), SynEdit->CaretX()));
}

void TfrmVerbose::FileSaveCmdExecute()
{
    SaveDialog.Filter = SynSQLSyn->DefaultFilter();
    // The overwrite question comes only after a name was chosen. If it is refused, the dialog
    // still remembers that name, but m_savedFileName does not change.
    if (!SaveDialog.Execute(this, SaveDialog.FileName) || !TSaveDialog::MayWrite(this, SaveDialog.FileName))
        return;
    textview::writeFileBytes(SaveDialog.FileName, textview::localEncoded(lines().Text()));
    // Only this command sets the name, which handOverToPrint uses as the print title; an HTML
    // export leaves it as it was.
    m_savedFileName = SaveDialog.FileName;
}

void TfrmVerbose::SaveHTMLClick()
{
    SaveDialog.Filter = SynExporterHTML->DefaultFilter;
    if (!SaveDialog.Execute(this, textview::htmlSuggestion(SaveDialog.FileName)))
        return;
    // The name as it is written, ".html" added, is the one that may exist.
    const QString fileName = textview::htmlExportFileName(SaveDialog.FileName);
    if (!TSaveDialog::MayWrite(this, fileName))
        return;
    // All settings must be in place before ExportAll. ExportAsText is set every time because the
    // clipboard export leaves it false.
    SynExporterHTML->Title = windowTitle();
    SynExporterHTML->Highlighter = SynEdit->Highlighter();
    SynExporterHTML->ExportAsText = true;
    SynExporterHTML->ExportAll(SynEdit->StyledSnapshot());
    SynExporterHTML->SaveToFile(fileName);
}

void TfrmVerbose::CopytoClipboardClick()
{
    // Both formats go to the clipboard in one change.
    auto data = std::make_unique<QMimeData>();
    data->setText(lines().Text());
    SynExporterHTML->Title = QStringLiteral("Source file exported to clipboard (native format)");
    SynExporterHTML->ExportAsText = false;
    SynExporterHTML->Highlighter = SynEdit->Highlighter();
    SynExporterHTML->ExportAll(SynEdit->StyledSnapshot());
    data->setHtml(SynExporterHTML->Html());
    // The clipboard takes ownership of the data, hence release(). Until this point the unique_ptr
    // frees it if a step above throws.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void TfrmVerbose::FilePageSetupExecute()
{
    TPageSetupDlg dialog(this);
    dialog.LoadFromPrint(*SynEditPrint);
    // Cancelling discards the edits, as the dialog writes to the print component only through
    // StoreToPrint. Accepted settings stay there for later previews and prints.
    if (dialog.exec() == QDialog::Accepted)
        dialog.StoreToPrint(*SynEditPrint);
}

void TfrmVerbose::FilePrinterSetupCmdExecute()
{
    platform::dialogs().printerSetup(this, &platform::currentPrinter());
}

// Called before every preview and print, so that both use the present title and file name. The
// title stays empty until the text has been saved once.
void TfrmVerbose::handOverToPrint()
{
    SynEditPrint->SetSynEdit(SynEdit);
    SynEditPrint->Title = m_savedFileName;
    SynEditPrint->Caption = windowTitle();
}

void TfrmVerbose::FilePrintPreviewCmdExecute()
{
    handOverToPrint();
    TTestPrintPreviewDlg dialog(this);
    dialog.SynEditPrintPreview->SetSynEditPrint(SynEditPrint);
    dialog.exec();
}

void TfrmVerbose::FilePrintCmdExecute()
{
    // The same shared printer that the printer setup command changes, so choices made there apply
    // here.
    QPrinter& printer = platform::currentPrinter();
    if (!platform::dialogs().printDialog(this, &printer))
        return;
    if (!platform::ensurePrintTarget(printer, this))
        return;
    handOverToPrint();
    // Created after the dialogs, so it covers only the printing itself, and it ends with the
    // function even if Print throws.
    platform::BusyCursor busy;
    SynEditPrint->Print(&printer);
}

void TfrmVerbose::FileExitCmdExecute()
{
    // Goes through closeEvent, so leaving by this command hides the window and sets the flag just
    // as the title bar button does.
    close();
}
