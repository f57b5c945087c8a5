#pragma once

#include "textview/PrintHeaderFooter.h"
#include "textview/PrintMargins.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QToolBar;
class TSynEditPrint;

// A colour sample: a small area painted in one colour by its owner's paint handler.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& color);
    std::function<void(TPaintBox*)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::black;
};

// The page setup dialog: margins in a unit of the user's choice, print options, and header
// and footer with their frames, colours and lines of text, each line with its own font.
class TPageSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPageSetupDlg(QWidget* owner = nullptr);
    ~TPageSetupDlg() override;

    // Fills every control from the print component (before the dialog is shown).
    void LoadFromPrint(TSynEditPrint& print);
    // Writes every control back (after the dialog ended with OK).
    void StoreToPrint(TSynEditPrint& print);

    // ---- Controls ------------------------------------------------------------------------
    QTabWidget* PageControl = nullptr;
    QWidget* Margins = nullptr;
    QWidget* HeaderFooter = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    QLabel* Image1 = nullptr;
    QComboBox* CBUnits = nullptr;
    QLineEdit* EditLeft = nullptr;
    QLineEdit* EditRight = nullptr;
    QLineEdit* EditTop = nullptr;
    QLineEdit* EditBottom = nullptr;
    QLineEdit* EditGutter = nullptr;
    QLineEdit* EditHeader = nullptr;
    QLineEdit* EditFooter = nullptr;
    QLineEdit* EditHFInternalMargin = nullptr;
    QLineEdit* EditLeftHFTextIndent = nullptr;
    QLineEdit* EditRightHFTextIndent = nullptr;
    QCheckBox* CBMirrorMargins = nullptr;
    QCheckBox* CBLineNumbers = nullptr;
    QCheckBox* CBLineNumbersInMargin = nullptr;
    QCheckBox* CBHighlight = nullptr;
    QCheckBox* CBColors = nullptr;
    QCheckBox* CBWrap = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QAction* PageNumCmd = nullptr;
    QAction* PagesCmd = nullptr;
    QAction* TimeCmd = nullptr;
    QAction* DateCmd = nullptr;
    QAction* TitleCmd = nullptr;
    QAction* FontCmd = nullptr;
    QAction* BoldCmd = nullptr;
    QAction* ItalicCmd = nullptr;
    QAction* UnderlineCmd = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QTextEdit* REHeaderLeft = nullptr;
    QTextEdit* REHeaderCenter = nullptr;
    QTextEdit* REHeaderRight = nullptr;
    QTextEdit* REFooterLeft = nullptr;
    QTextEdit* REFooterCenter = nullptr;
    QTextEdit* REFooterRight = nullptr;
    QCheckBox* CBHeaderMirror = nullptr;
    QCheckBox* CBHeaderLine = nullptr;
    QCheckBox* CBHeaderBox = nullptr;
    QCheckBox* CBHeaderShadow = nullptr;
    QCheckBox* CBFooterMirror = nullptr;
    QCheckBox* CBFooterLine = nullptr;
    QCheckBox* CBFooterBox = nullptr;
    QCheckBox* CBFooterShadow = nullptr;
    TPaintBox* PBHeaderLine = nullptr;
    TPaintBox* PBHeaderShadow = nullptr;
    TPaintBox* PBFooterLine = nullptr;
    TPaintBox* PBFooterShadow = nullptr;
    QPushButton* HeaderLineColorBtn = nullptr;
    QPushButton* HeaderShadowColorBtn = nullptr;
    QPushButton* FooterLineColorBtn = nullptr;
    QPushButton* FooterShadowColorBtn = nullptr;

    // The nine header/footer commands in toolbar order.
    QList<QAction*> HeaderFooterCommands() const;
    // The ten length fields in reading order.
    QList<QLineEdit*> LengthFields() const;

    // ---- State ---------------------------------------------------------------------------
    QTextEdit* CurrentBox = nullptr;
    int CurrentLine = 0;
    int SavedSelStart = 0;
    std::unique_ptr<TSynEditPrintMargins> WorkMargins;
    bool UnitChanging = false;

    // ---- Handlers ------------------------------------------------------------------------
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void PageControlChange();
    void CBUnitsChange();
    void REHeaderLeftEnter(QTextEdit* box);
    void REHeaderLeftSelectionChange();
    void CBFooterLineEnter();
    void PageNumCmdExecute();
    void PagesCmdExecute();
    void TimeCmdExecute();
    void DateCmdExecute();
    void TitleCmdExecute();
    void FontCmdExecute();
    void BoldCmdExecute();
    void ItalicCmdExecute();
    void UnderlineCmdExecute();
    void HeaderLineColorBtnClick();
    void HeaderShadowColorBtnClick();
    void FooterLineColorBtnClick();
    void FooterShadowColorBtnClick();
    void PBHeaderLinePaint(TPaintBox* sample);

    // ---- Internal operations ---------------------------------------------------------------
    void MarginsToControls(const TSynEditPrintMargins& margins);
    // Reads the fields; false (after the message) at the first invalid number.
    bool ControlsToMargins(TSynEditPrintMargins& margins);
    void BoxToItems(THeaderFooter& region, QTextEdit* box, THeaderFooterAlign alignment);
    void SelectLine(int line);
    void RestoreSelection();
    void UpdateCommandState();
    void TrackCaretLine();

    // The font of CurrentBox's selection (of the line's format for an empty line), and setting it.
    TPrintFont SelectionFont() const;
    void SetSelectionFont(const TPrintFont& font);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMarginsTab();
    void buildHeaderFooterTab();
    void insertMacro(const QString& macro);
    void toggleStyle(void (*toggle)(QFont&));
    void chooseColor(TPaintBox* sample);
    int appendBoxLine(QTextEdit* box, const QString& text);
    QTextEdit* boxFor(THeaderFooterType region, THeaderFooterAlign alignment) const;
    void loadRegion(const THeaderFooter& region);
    void storeRegion(THeaderFooter& region);
    QTextEdit* makeBox(QWidget* parent, const char* name, Qt::Alignment alignment);
};
