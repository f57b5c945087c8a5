#pragma once

#include "textview/SynEditor.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QEventLoop;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class TSynEditPrint;
class TSynExporterHTML;
class TSynSQLSyn;

// The save-file dialog of the text window: one for Save and Save HTML. It keeps the last
// chosen name and offers it again. No overwrite prompt, no default extension.
class TSaveDialog {
public:
    QString Filter;     // description|patterns pairs
    QString FileName;   // the last chosen name
    // Runs the platform's save dialog offering `suggestion`; false when the user cancelled.
    bool Execute(QWidget* parent, const QString& suggestion);
    // Asks before a file of that name is replaced; true when there is none or the user
    // said Yes.
    static bool MayWrite(QWidget* parent, const QString& fileName);
};

// The text window: shows what the program produces in an SQL editor, and saves, exports,
// copies and prints it.
//
// Modal use (the producer waits):
//     TfrmVerbose frm(mainWindow);            // or new, and delete afterwards
//     frm.setSubject("employee.fdb: Domains");   // what the caption adds
//     frm.lines().Assign(lines);              // replace the lines
//     frm.lines().SetText(frm.lines().Text() + more);   // further text continues the last line
//     frm.showModal();                        // returns when the window is closed
//
// Streaming use (the producer adds line by line):
//     auto* frm = new TfrmVerbose(owner);     // owned by something that outlives the loop
//     frm->setSubject(subject);
//     frm->showPlainText();                   // server output is no SQL
//     frm->show();
//     QPointer<TfrmVerbose> w(frm);
//     frm->lines().Clear(); frm->lines().Add(heading);
//     while (more) {
//         if (!w || w->ClosedByUser()) break;   // destroyed or closed: stop
//         w->lines().Add(next());
//         w->scrollToLastLines();             // first visible line := lines - lines that fit + 3
//         QCoreApplication::processEvents();
//     }
// Lines().Add is cheap: added lines reach the screen together (at the latest 30 ms later),
// and every read through lines() sees them at once. Closing the window only hides it; it
// lives until its owner is destroyed.
class TfrmVerbose : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmVerbose(QWidget* owner = nullptr);
    ~TfrmVerbose() override;

    // ---- What producers use --------------------------------------------------------------
    // The caption every text window starts with.
    static QString DesignCaption();
    // Names what the window shows after its own caption, so that several open windows can be
    // told apart: "ZE/DI Vovadu - employee.fdb: Table CUSTOMER". An empty subject leaves the
    // caption alone.
    void setSubject(const QString& subject);
    // Text that is no SQL (server output, reports) shows without the SQL colours, on the
    // screen, on paper and in HTML. DDL and the SQL templates keep them.
    void showPlainText();
    TLines& lines() { return SynEdit->Lines(); }
    // True from the first time the window was closed.
    bool ClosedByUser() const { return m_closedByUser; }
    int linesInWindow() const { return SynEdit->LinesInWindow(); }
    // The editor's first visible line (from 1), kept within the valid range by the editor.
    void setTopLine(int line) { SynEdit->SetTopLine(line); }
    // setTopLine(lines - lines that fit + 3): the last lines in view.
    void scrollToLastLines();
    // Shows the window modally; returns when it is closed (or destroyed).
    void showModal();

    // The name of the last successful Save; the print title.
    QString SavedFileName() const { return m_savedFileName; }
    // The text of a status bar panel (0 to 2).
    QString StatusPanelText(int panel) const;

    // ---- Components ----------------------------------------------------------------------
    TSynEdit* SynEdit = nullptr;
    TSynSQLSyn* SynSQLSyn = nullptr;
    TSynEditPrint* SynEditPrint = nullptr;
    TSynExporterHTML* SynExporterHTML = nullptr;
    TSaveDialog SaveDialog;
    QStatusBar* stbStatusBar = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QList<QAction*> ActionList1;
    QAction* FileOpenCmd = nullptr;
    QAction* FilePageSetup = nullptr;
    QAction* FilePrinterSetupCmd = nullptr;
    QAction* FilePrintPreviewCmd = nullptr;
    QAction* FilePrintCmd = nullptr;
    QAction* FileExitCmd = nullptr;
    QAction* SaveHTML = nullptr;
    QAction* CopytoClipboard = nullptr;

    // ---- Handlers ------------------------------------------------------------------------
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void SynEditStatusChange(int changes);
    void FileSaveCmdExecute();
    void SaveHTMLClick();
    void CopytoClipboardClick();
    void FilePageSetupExecute();
    void FilePrinterSetupCmdExecute();
    void FilePrintPreviewCmdExecute();
    void FilePrintCmdExecute();
    void FileExitCmdExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createCommands();
    // The editor goes to the print engine: highlighter, font, tab width, lines, selection; the
    // title is the saved file's name.
    void handOverToPrint();

    std::unique_ptr<TSynEditPrint> m_print;
    std::unique_ptr<TSynExporterHTML> m_exporter;
    QLabel* m_panels[3] = {};
    bool m_closedByUser = false;
    QString m_savedFileName;
    QPointer<QEventLoop> m_modalLoop;
};
