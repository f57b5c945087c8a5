#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
class TSynEditPrintPreview;

// Passes the application's hint texts (the long part of a hint, shown when the mouse points
// at a control) to a handler.
class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* parent = nullptr);
    ~TApplicationEvents() override;
    std::function<void(const QString& hint)> OnHint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The print preview: the pages of a text window's print component, with page navigation,
// zoom and printing on the current printer.
class TTestPrintPreviewDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTestPrintPreviewDlg(QWidget* owner = nullptr);
    ~TTestPrintPreviewDlg() override;

    // ---- Components ----------------------------------------------------------------------
    TSynEditPrintPreview* SynEditPrintPreview = nullptr;
    QStatusBar* StatusBar = nullptr;
    TApplicationEvents* AppEvents = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* FirstBtn = nullptr;
    QToolButton* PrevBtn = nullptr;
    QToolButton* NextBtn = nullptr;
    QToolButton* LastBtn = nullptr;
    QToolButton* ZoomBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* CloseBtn = nullptr;
    QList<QAction*> ActionList;
    QAction* FirstCmd = nullptr;
    QAction* PrevCmd = nullptr;
    QAction* NextCmd = nullptr;
    QAction* LastCmd = nullptr;
    QAction* ZoomCmd = nullptr;
    QAction* PrintCmd = nullptr;
    QAction* CloseCmd = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Fitto1 = nullptr;
    QAction* Pagewidth1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N251 = nullptr;
    QAction* N501 = nullptr;
    QAction* N1001 = nullptr;
    QAction* N2001 = nullptr;
    QAction* N4001 = nullptr;

    // The text of a status bar panel (0: hint, 1: page).
    QString StatusPanelText(int panel) const;

    // An action's hint, "short|long": the short part is its tooltip, the long part its status text.
    static void SetHint(QAction* action, const QString& hint);
    static QString Hint(const QAction* action);
    // The hint of PrintCmd for a printer of this name.
    static QString PrintHintFor(const QString& printerName);

    // ---- Handlers ------------------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void FirstCmdExecute();
    void PrevCmdExecute();
    void NextCmdExecute();
    void LastCmdExecute();
    void ZoomCmdExecute();
    void PrintCmdExecute();
    void CloseCmdExecute();
    void Fitto1Click(QAction* item);
    void SynEditPrintPreviewMouseDown(Qt::MouseButton button);
    void SynEditPrintPreviewPreviewPage(int page);
    void ApplicationEventsHint(const QString& hint);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_panels[2] = {};
};
