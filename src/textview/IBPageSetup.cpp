#include "textview/IBPageSetup.h"

#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "textview/CommandIcons.h"
#include "textview/SynEditPrint.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QShowEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

using textview::CommandIcon;
using textview::MarginField;

// ---- TPaintBox ---------------------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent)
{
    // A fixed size keeps the row's layout from stretching the sample.
    setFixedSize(25, 25);
}

// update() only schedules a repaint, so the new colour shows when the event loop next delivers a
// paint event.
void TPaintBox::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

// The widget draws nothing itself: without an OnPaint callback it stays blank. The callback gets
// the widget, so one handler can serve several samples.
void TPaintBox::paintEvent(QPaintEvent*)
{
    if (OnPaint)
        platform::guarded([this] { OnPaint(this); });
}

// ---- The margins diagram -------------------------------------------------------------------

namespace {

QPixmap marginsDiagram()
{
    QPixmap pixmap(223, 292);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small(QStringLiteral("MS Sans Serif"));
    small.setPixelSize(9);
    p.setFont(small);
    const QColor pageEdge(0x40, 0x40, 0x40);
    const QColor text(0x90, 0x90, 0x90);
    const QColor measure(0xC0, 0x20, 0x20);
    const QColor gutter(0xE0, 0xE0, 0xA0);

    // Two facing pages: the left one even, the right one odd; the gutter lies at the binding.
    const QRectF left(10, 120, 98, 150), right(115, 120, 98, 150);
    for (const QRectF& page : {left, right}) {
        p.fillRect(page.translated(3, 3), QColor(0xA0, 0xA0, 0xA0));
        p.setPen(pageEdge);
        p.setBrush(Qt::white);
        p.drawRect(page);
    }
    p.fillRect(QRectF(left.right() - 14, left.top() + 1, 12, left.height() - 1), gutter);
    p.fillRect(QRectF(right.left() + 2, right.top() + 1, 12, right.height() - 1), gutter);
    // Text areas: the inner margins (with the gutter) are wider than the outer ones.
    const QRectF leftText(left.left() + 10, left.top() + 14, left.width() - 10 - 22, left.height() - 28);
    const QRectF rightText(right.left() + 22, right.top() + 14, right.width() - 22 - 10, right.height() - 28);
    p.setPen(QPen(text, 1));
    for (const QRectF& area : {leftText, rightText})
        for (double y = area.top() + 3; y < area.bottom(); y += 6)
            p.drawLine(QPointF(area.left(), y), QPointF(area.right() - ((int(y) / 6) % 3) * 6, y));
    p.setPen(QPen(measure, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(leftText);
    p.drawRect(rightText);
    p.setPen(measure);
    p.drawText(QRectF(left.left(), left.bottom() + 4, left.width(), 12), Qt::AlignCenter, QStringLiteral("even"));
    p.drawText(QRectF(right.left(), right.bottom() + 4, right.width(), 12), Qt::AlignCenter, QStringLiteral("odd"));
    p.drawText(QRectF(left.right() - 30, left.top() - 13, 80, 12), Qt::AlignCenter, QStringLiteral("Gutter"));

    // A page's header: header distance, internal margin and left text indent.
    const QRectF top(10, 8, 203, 96);
    p.setPen(pageEdge);
    p.setBrush(Qt::white);
    p.drawRect(top);
    const double headerLine = top.top() + 46;
    p.fillRect(QRectF(top.left() + 20, top.top() + 18, top.width() - 40, headerLine - top.top() - 18), QColor(0xE8, 0xE8, 0xE8));
    p.setPen(QPen(pageEdge, 1));
    p.drawLine(QPointF(top.left() + 20, headerLine), QPointF(top.right() - 20, headerLine));
    p.setPen(QPen(text, 1));
    p.drawText(QRectF(top.left() + 32, headerLine - 16, 120, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Header text"));
    p.setPen(QPen(measure, 1));
    // Header distance: from the paper's top edge to the header line.
    p.drawLine(QPointF(top.right() - 12, top.top()), QPointF(top.right() - 12, headerLine));
    p.drawText(QRectF(top.right() - 70, top.top() + 2, 56, 12), Qt::AlignRight, QStringLiteral("Header"));
    // Internal margin between the line and the text.
    p.drawLine(QPointF(top.left() + 160, headerLine - 4), QPointF(top.left() + 160, headerLine));
    p.drawText(QRectF(top.left() + 100, headerLine + 2, 100, 12), Qt::AlignRight, QStringLiteral("Internal margin"));
    // Left text indent.
    p.drawLine(QPointF(top.left() + 20, headerLine - 10), QPointF(top.left() + 32, headerLine - 10));
    p.drawText(QRectF(top.left() + 4, headerLine + 16, 140, 12), Qt::AlignLeft, QStringLiteral("Left text indent"));
    p.setPen(QPen(text, 1));
    for (double y = headerLine + 34; y < top.bottom() - 4; y += 6)
        p.drawLine(QPointF(top.left() + 20, y), QPointF(top.right() - 20, y));
    return pixmap;
}

// These three share one signature so that toggleStyle can take any of them as a function pointer.
void toggleBold(QFont& f) { f.setBold(!f.bold()); }
void toggleItalic(QFont& f) { f.setItalic(!f.italic()); }
void toggleUnderline(QFont& f) { f.setUnderline(!f.underline()); }

} // namespace

// ---- Construction ------------------------------------------------------------------------

TPageSetupDlg::TPageSetupDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PageSetupDlg"));
    setWindowTitle(QStringLiteral("Page Setup"));
    // A fixed dialog border: a close box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(textview::commandIcon(textview::CommandIcon::PageSetup));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    buildMarginsTab();
    buildHeaderFooterTab();

    // The buttons are created after PageControl: later siblings are stacked on top, and the
    // buttons share the page control's grid cell.
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The buttons lie over the page control's lower right corner.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 12, 10);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(PageControl, 0, 0);
    grid->addLayout(buttons, 0, 0, Qt::AlignBottom | Qt::AlignRight);

    // Connected only after both tabs exist, because adding the first tab already changes the
    // current page and would call the handler on a half-built dialog.
    connect(PageControl, &QTabWidget::currentChanged, this, platform::slot(this, &TPageSetupDlg::PageControlChange));

    // A fixed dialog border, at least 632 by 397 pixels.
    const QSize hint = minimumSizeHint().expandedTo(QSize(632, 397));
    setFixedSize(hint);

    // Creates WorkMargins, which LoadFromPrint and CBUnitsChange use without a null check.
    FormCreate();
}

TPageSetupDlg::~TPageSetupDlg()
{
    FormDestroy();
}

void TPageSetupDlg::buildMarginsTab()
{
    Margins = new QWidget;
    Margins->setObjectName(QStringLiteral("Margins"));
    PageControl->addTab(Margins, QStringLiteral("Margins && Options"));

    Image1 = new QLabel(Margins);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(223, 292);
    Image1->setPixmap(marginsDiagram());
    Image1->setFrameShape(QFrame::NoFrame);

    CBUnits = new QComboBox(Margins);
    CBUnits->setObjectName(QStringLiteral("CBUnits"));
    for (TUnitSystem u : {usMM, usCM, usInch, muThousandthsOfInches})
        CBUnits->addItem(textview::unitCaption(u));
    // Only the user's choice counts as a change, not the program setting the box.
    connect(CBUnits, &QComboBox::activated, this, platform::slot(this, &TPageSetupDlg::CBUnitsChange));

    auto field = [this](const char* name) {
        auto* e = new QLineEdit(Margins);
        e->setObjectName(QString::fromLatin1(name));
        // Wide enough for the longest length a unit shows, under any font.
        const int text = e->fontMetrics().horizontalAdvance(QStringLiteral("-88888.888"));
        e->setFixedWidth(std::max(110, text + 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 12));
        return e;
    };
    EditLeft = field("EditLeft");
    EditRight = field("EditRight");
    EditTop = field("EditTop");
    EditBottom = field("EditBottom");
    EditGutter = field("EditGutter");
    EditHeader = field("EditHeader");
    EditFooter = field("EditFooter");
    EditHFInternalMargin = field("EditHFInternalMargin");
    EditLeftHFTextIndent = field("EditLeftHFTextIndent");
    EditRightHFTextIndent = field("EditRightHFTextIndent");

    auto check = [this](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), Margins);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    CBMirrorMargins = check("CBMirrorMargins", "Mirror margins");
    CBLineNumbers = check("CBLineNumbers", "Line numbers");
    CBLineNumbersInMargin = check("CBLineNumbersInMargin", "Print line numbers in margin");
    CBHighlight = check("CBHighlight", "Syntax print");
    CBColors = check("CBColors", "Use colors");
    CBWrap = check("CBWrap", "Wrap lines");

    auto label = [this](const char* caption, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(caption), Margins);
        l->setBuddy(buddy);
        return l;
    };
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    fields->addWidget(label("Units:", CBUnits), 0, 0);
    fields->addWidget(CBUnits, 0, 1, 1, 3);
    const struct {
        const char* caption;
        QLineEdit* edit;
        int row;
        int column;
    } rows[] = {
        {"Left:", EditLeft, 1, 0},     {"Right:", EditRight, 2, 0},
        {"Top:", EditTop, 3, 0},       {"Bottom:", EditBottom, 4, 0},
        {"Gutter", EditGutter, 5, 0},  {"Header:", EditHeader, 1, 2},
        {"Footer:", EditFooter, 2, 2},
    };
    for (const auto& r : rows) {
        fields->addWidget(label(r.caption, r.edit), r.row, r.column);
        fields->addWidget(r.edit, r.row, r.column + 1);
    }
    // The lengths of header and footer text have longer labels: a row each, the box under
    // the header's and the footer's.
    const struct {
        const char* caption;
        QLineEdit* edit;
    } textRows[] = {
        {"Internal margin of header and footer:", EditHFInternalMargin},
        {"Left text indent of header and footer:", EditLeftHFTextIndent},
        {"Right text indent of header and footer:", EditRightHFTextIndent},
    };
    int row = 6;
    for (const auto& r : textRows) {
        fields->addWidget(label(r.caption, r.edit), row, 0, 1, 3);
        fields->addWidget(r.edit, row++, 3);
    }
    fields->addWidget(CBMirrorMargins, row, 1, 1, 3);

    auto* options = new QGridLayout;
    options->setVerticalSpacing(6);
    options->addWidget(CBLineNumbers, 0, 0);
    options->addWidget(CBLineNumbersInMargin, 1, 0);
    options->addWidget(CBWrap, 2, 0);
    options->addWidget(CBHighlight, 0, 1);
    options->addWidget(CBColors, 1, 1);

    auto* right = new QVBoxLayout;
    right->addLayout(fields);
    right->addSpacing(14);
    right->addLayout(options);
    right->addStretch();

    auto* layout = new QHBoxLayout(Margins);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Image1, 0, Qt::AlignTop);
    layout->addSpacing(10);
    layout->addLayout(right, 1);
}

// Makes one of the six header and footer boxes. A paragraph in it stands for one header or footer
// line, and the rest of the class relies on that when it addresses lines by block number.
QTextEdit* TPageSetupDlg::makeBox(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* box = new QTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAcceptRichText(true);
    // With wrapping off, a long line scrolls instead of looking like two lines.
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of inserting a tab character.
    box->setTabChangesFocus(true);
    QTextOption option = box->document()->defaultTextOption();
    // Set as the document's default, the alignment holds for each paragraph that has none of its
    // own, including lines added later.
    option.setAlignment(alignment);
    box->document()->setDefaultTextOption(option);
    // Room for three lines of the header's usual size besides the scroll bars.
    const int frame = 2 * box->frameWidth() + 4;
    box->setMinimumWidth(std::max(180, box->fontMetrics().averageCharWidth() * 24));
    // For a line spacing of 13, a scroll bar of 17 and a frame of 6 the sum is 39 + 17 + 6 = 62,
    // so the minimum of 64 applies; larger fonts raise the height.
    box->setFixedHeight(std::max(64, box->fontMetrics().lineSpacing() * 3
                                         + box->horizontalScrollBar()->sizeHint().height() + frame));
    // The filter is how the dialog learns that this box got the focus and makes it CurrentBox.
    box->installEventFilter(this);
    connect(box, &QTextEdit::cursorPositionChanged, this, platform::slot(this, &TPageSetupDlg::REHeaderLeftSelectionChange));
    connect(box, &QTextEdit::selectionChanged, this, platform::slot(this, &TPageSetupDlg::REHeaderLeftSelectionChange));
    return box;
}

void TPageSetupDlg::buildHeaderFooterTab()
{
    HeaderFooter = new QWidget;
    HeaderFooter->setObjectName(QStringLiteral("HeaderFooter"));
    PageControl->addTab(HeaderFooter, QStringLiteral("Header && Footer"));

    ToolBar1 = new QToolBar(HeaderFooter);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(17, 17));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Takes the member pointer by reference, so each call both creates the action and stores it in
    // the class.
    auto command = [this](QAction*& action, const char* name, const char* hint, CommandIcon icon,
                          void (TPageSetupDlg::*handler)()) {
        action = new QAction(textview::commandIcon(icon), QString::fromUtf8(hint), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(QString::fromUtf8(hint));
        connect(action, &QAction::triggered, this, platform::slot(this, handler));
    };
    command(PageNumCmd, "PageNumCmd", "Page number", CommandIcon::PageNumber, &TPageSetupDlg::PageNumCmdExecute);
    command(PagesCmd, "PagesCmd", "Num. pages", CommandIcon::PageCount, &TPageSetupDlg::PagesCmdExecute);
    command(TimeCmd, "TimeCmd", "Time", CommandIcon::Time, &TPageSetupDlg::TimeCmdExecute);
    command(DateCmd, "DateCmd", "Date", CommandIcon::Date, &TPageSetupDlg::DateCmdExecute);
    command(TitleCmd, "TitleCmd", "Title", CommandIcon::Title, &TPageSetupDlg::TitleCmdExecute);
    command(FontCmd, "FontCmd", "Font", CommandIcon::Font, &TPageSetupDlg::FontCmdExecute);
    command(BoldCmd, "BoldCmd", "Bold", CommandIcon::Bold, &TPageSetupDlg::BoldCmdExecute);
    command(ItalicCmd, "ItalicCmd", "Italic", CommandIcon::Italic, &TPageSetupDlg::ItalicCmdExecute);
    command(UnderlineCmd, "UnderlineCmd", "Underline", CommandIcon::Underline, &TPageSetupDlg::UnderlineCmdExecute);
    ToolBar1->addAction(PageNumCmd);
    ToolBar1->addAction(PagesCmd);
    ToolBar1->addAction(TimeCmd);
    ToolBar1->addAction(DateCmd);
    ToolBar1->addAction(TitleCmd);
    ToolBar1->addSeparator();
    ToolBar1->addAction(FontCmd);
    ToolBar1->addSeparator();
    ToolBar1->addAction(BoldCmd);
    ToolBar1->addAction(ItalicCmd);
    ToolBar1->addAction(UnderlineCmd);
    for (QAction* a : ToolBar1->actions())
        if (QWidget* w = ToolBar1->widgetForAction(a); w && !a->isSeparator()) {
            w->setFixedSize(24, 23);
            w->setFocusPolicy(Qt::NoFocus);   // the commands act on the box that has the focus
        }

    // Describes one region's controls. The members are references to the class's own pointers, so
    // the loop below, by assigning through them, fills in header and footer with the same code.
    // The table entries are positional: a new member needs a value at the same place in both.
    struct RegionControls {
        QGroupBox*& group;
        const char* groupName;
        const char* title;
        QTextEdit*& left;
        QTextEdit*& center;
        QTextEdit*& right;
        const char* names[3];
        QCheckBox*& mirror;
        const char* mirrorName;
        QGroupBox*& appearance;
        const char* appearanceName;
        QCheckBox*& line;
        const char* lineName;
        const char* lineCaption;
        QCheckBox*& box;
        const char* boxName;
        QCheckBox*& shadow;
        const char* shadowName;
        TPaintBox*& lineSample;
        const char* lineSampleName;
        QPushButton*& lineButton;
        const char* lineButtonName;
        void (TPageSetupDlg::*lineClick)();
        TPaintBox*& shadowSample;
        const char* shadowSampleName;
        QPushButton*& shadowButton;
        const char* shadowButtonName;
        void (TPageSetupDlg::*shadowClick)();
    };
    const RegionControls regions[] = {
        {GroupBox1, "GroupBox1", "Header", REHeaderLeft, REHeaderCenter, REHeaderRight,
         {"REHeaderLeft", "REHeaderCenter", "REHeaderRight"}, CBHeaderMirror, "CBHeaderMirror", GroupBox2, "GroupBox2",
         CBHeaderLine, "CBHeaderLine", "Line under", CBHeaderBox, "CBHeaderBox", CBHeaderShadow, "CBHeaderShadow",
         PBHeaderLine, "PBHeaderLine", HeaderLineColorBtn, "HeaderLineColorBtn", &TPageSetupDlg::HeaderLineColorBtnClick,
         PBHeaderShadow, "PBHeaderShadow", HeaderShadowColorBtn, "HeaderShadowColorBtn",
         &TPageSetupDlg::HeaderShadowColorBtnClick},
        {GroupBox3, "GroupBox3", "Footer", REFooterLeft, REFooterCenter, REFooterRight,
         {"REFooterLeft", "REFooterCenter", "REFooterRight"}, CBFooterMirror, "CBFooterMirror", GroupBox4, "GroupBox4",
         CBFooterLine, "CBFooterLine", "Line above", CBFooterBox, "CBFooterBox", CBFooterShadow, "CBFooterShadow",
         PBFooterLine, "PBFooterLine", FooterLineColorBtn, "FooterLineColorBtn", &TPageSetupDlg::FooterLineColorBtnClick,
         PBFooterShadow, "PBFooterShadow", FooterShadowColorBtn, "FooterShadowColorBtn",
         &TPageSetupDlg::FooterShadowColorBtnClick},
    };

    auto* layout = new QVBoxLayout(HeaderFooter);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(ToolBar1);
    for (const RegionControls& r : regions) {
        r.group = new QGroupBox(QString::fromUtf8(r.title), HeaderFooter);
        r.group->setObjectName(QString::fromLatin1(r.groupName));
        r.left = makeBox(r.group, r.names[0], Qt::AlignLeft);
        r.center = makeBox(r.group, r.names[1], Qt::AlignHCenter);
        r.right = makeBox(r.group, r.names[2], Qt::AlignRight);
        r.mirror = new QCheckBox(QStringLiteral("Mirror position"), r.group);
        r.mirror->setObjectName(QString::fromLatin1(r.mirrorName));

        r.appearance = new QGroupBox(QStringLiteral("Appearance"), r.group);
        r.appearance->setObjectName(QString::fromLatin1(r.appearanceName));
        r.line = new QCheckBox(QString::fromUtf8(r.lineCaption), r.appearance);
        r.line->setObjectName(QString::fromLatin1(r.lineName));
        r.box = new QCheckBox(QStringLiteral("Box"), r.appearance);
        r.box->setObjectName(QString::fromLatin1(r.boxName));
        r.shadow = new QCheckBox(QStringLiteral("Shadow"), r.appearance);
        r.shadow->setObjectName(QString::fromLatin1(r.shadowName));
        r.lineSample = new TPaintBox(r.appearance);
        r.lineSample->setObjectName(QString::fromLatin1(r.lineSampleName));
        // Line and shadow samples, of header and footer alike, share this handler, since it paints
        // only from the sample it is given.
        r.lineSample->OnPaint = [this](TPaintBox* b) { PBHeaderLinePaint(b); };
        r.lineButton = new QPushButton(QStringLiteral("Line color"), r.appearance);
        r.lineButton->setObjectName(QString::fromLatin1(r.lineButtonName));
        connect(r.lineButton, &QPushButton::clicked, this, platform::slot(this, r.lineClick));
        r.shadowSample = new TPaintBox(r.appearance);
        r.shadowSample->setObjectName(QString::fromLatin1(r.shadowSampleName));
        r.shadowSample->OnPaint = [this](TPaintBox* b) { PBHeaderLinePaint(b); };
        r.shadowButton = new QPushButton(QStringLiteral("Shadow color"), r.appearance);
        r.shadowButton->setObjectName(QString::fromLatin1(r.shadowButtonName));
        connect(r.shadowButton, &QPushButton::clicked, this, platform::slot(this, r.shadowClick));

        // The appearance in one row under the boxes, so that the three boxes have the
        // group's whole width.
        auto* look = new QHBoxLayout(r.appearance);
        look->setContentsMargins(6, 2, 6, 2);
        look->setSpacing(6);
        look->addWidget(r.line);
        look->addWidget(r.lineSample);
        look->addWidget(r.lineButton);
        look->addSpacing(12);
        look->addWidget(r.box);
        look->addSpacing(12);
        look->addWidget(r.shadow);
        look->addWidget(r.shadowSample);
        look->addWidget(r.shadowButton);
        look->addStretch(1);

        auto* grid = new QGridLayout(r.group);
        grid->setContentsMargins(6, 2, 6, 4);
        grid->setVerticalSpacing(2);
        grid->addWidget(new QLabel(QStringLiteral("Left"), r.group), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Center"), r.group), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Right"), r.group), 0, 2);
        grid->addWidget(r.left, 1, 0);
        grid->addWidget(r.center, 1, 1);
        grid->addWidget(r.right, 1, 2);
        grid->addWidget(r.mirror, 2, 0, Qt::AlignTop);
        // The appearance group spans the center and right columns, next to the mirror check box
        // under the left one.
        grid->addWidget(r.appearance, 2, 1, 1, 2);
        for (int column = 0; column < 3; ++column)
            grid->setColumnStretch(column, 1);
        layout->addWidget(r.group);

        // When one of these takes the focus, eventFilter disables the text commands. The casts
        // give the list a single element type, without which the loop's braced list would not
        // compile.
        for (QWidget* w : {static_cast<QWidget*>(r.mirror), static_cast<QWidget*>(r.lineButton),
                           static_cast<QWidget*>(r.shadowButton)})
            w->installEventFilter(this);
    }
    for (QWidget* w : {static_cast<QWidget*>(CBFooterLine), static_cast<QWidget*>(CBFooterBox),
                       static_cast<QWidget*>(CBFooterShadow)})
        w->installEventFilter(this);
    // Room under the footer for the OK and Cancel buttons.
    layout->addSpacing(34);
}

// UpdateCommandState enables and disables exactly this list, so a command that acts on the current
// box must be added here as well as to the toolbar.
QList<QAction*> TPageSetupDlg::HeaderFooterCommands() const
{
    return {PageNumCmd, PagesCmd, TimeCmd, DateCmd, TitleCmd, FontCmd, BoldCmd, ItalicCmd, UnderlineCmd};
}

// The position in this list is the MarginField value: entry i is read and written as field i. The
// order must follow that enum, and the list must hold at least MarginFieldCount entries, or
// margins are swapped or read past the end.
QList<QLineEdit*> TPageSetupDlg::LengthFields() const
{
    return {EditLeft,   EditRight,  EditTop,
            EditBottom, EditGutter, EditHeader,
            EditFooter, EditLeftHFTextIndent, EditRightHFTextIndent,
            EditHFInternalMargin};
}

// ---- Events ------------------------------------------------------------------------------

void TPageSetupDlg::FormCreate()
{
    WorkMargins = std::make_unique<TSynEditPrintMargins>();
    UnitChanging = false;
}

void TPageSetupDlg::FormDestroy()
{
    WorkMargins.reset();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. Ignoring them keeps the user's tab and box; only a show by the program starts afresh.
void TPageSetupDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        platform::guarded([this] { FormShow(); });
}

// Each showing starts on the first tab with the header's left box as the current one. That box is
// on the hidden tab and has no focus, so the commands start disabled and become available once a
// box is entered.
void TPageSetupDlg::FormShow()
{
    CurrentBox = REHeaderLeft;
    PageControl->setCurrentIndex(0);
    UpdateCommandState();
    TrackCaretLine();
}

// Only watches and never consumes the event: the watched widget still handles its own focus
// change. By the time FocusIn arrives the widget already has the focus, so the hasFocus test in
// UpdateCommandState gives the new state.
bool TPageSetupDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (QTextEdit* box : {REHeaderLeft, REHeaderCenter, REHeaderRight, REFooterLeft, REFooterCenter, REFooterRight}) {
            if (watched == box) {
                platform::guarded([&] { REHeaderLeftEnter(box); });
                return false;
            }
        }
        // The focus went to a watched control that is not a text box; CurrentBox stays as it was
        // and merely fails the focus test.
        platform::guarded([this] { CBFooterLineEnter(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TPageSetupDlg::PageControlChange()
{
    if (PageControl->currentWidget() == HeaderFooter)
        UpdateCommandState();
}

void TPageSetupDlg::REHeaderLeftEnter(QTextEdit* box)
{
    // Must be set first, because both calls below work on CurrentBox.
    CurrentBox = box;
    // The line of the caret the box has: entered with Tab it may not move.
    TrackCaretLine();
    UpdateCommandState();
}

// Does not look at which box sent the signal: the line is always recomputed for CurrentBox. It
// also runs when SelectLine moves the cursor in code, so CurrentLine can change during a command.
void TPageSetupDlg::REHeaderLeftSelectionChange()
{
    TrackCaretLine();
}

void TPageSetupDlg::CBFooterLineEnter()
{
    UpdateCommandState();
}

// The commands are enabled only while the current box has the focus; before the first box is set
// they are disabled.
void TPageSetupDlg::UpdateCommandState()
{
    const bool enabled = CurrentBox && CurrentBox->hasFocus();
    for (QAction* a : HeaderFooterCommands())
        a->setEnabled(enabled);
}

void TPageSetupDlg::TrackCaretLine()
{
    if (!CurrentBox)
        return;
    const QTextCursor cursor = CurrentBox->textCursor();
    // Lines count from 0. A selection over several lines counts as the line it starts in: from the
    // middle of the second line to the fourth gives 1, and the format commands then change that
    // line only.
    CurrentLine = CurrentBox->document()->findBlock(cursor.selectionStart()).blockNumber();
}

// ---- Header and footer commands ------------------------------------------------------------

void TPageSetupDlg::insertMacro(const QString& macro)
{
    if (!CurrentBox)
        return;
    // textCursor() returns a copy, so the caret in the box moves behind the inserted text only
    // because the cursor is set back. A selection is replaced by the macro.
    QTextCursor cursor = CurrentBox->textCursor();
    cursor.insertText(macro);
    CurrentBox->setTextCursor(cursor);
}

// The five macros go in as ordinary text and nothing in the dialog expands them; BoxToItems stores
// them as they stand.
void TPageSetupDlg::PageNumCmdExecute() { insertMacro(QStringLiteral("$PAGENUM$")); }
void TPageSetupDlg::PagesCmdExecute() { insertMacro(QStringLiteral("$PAGECOUNT$")); }
void TPageSetupDlg::TimeCmdExecute() { insertMacro(QStringLiteral("$TIME$")); }
void TPageSetupDlg::DateCmdExecute() { insertMacro(QStringLiteral("$DATE$")); }
void TPageSetupDlg::TitleCmdExecute() { insertMacro(QStringLiteral("$TITLE$")); }

// Selects one line of CurrentBox, which must not be null, and remembers where the old selection
// started. There is a single SavedSelStart, so a second call before RestoreSelection overwrites
// the first position. A line number that does not exist leaves the selection alone.
void TPageSetupDlg::SelectLine(int line)
{
    SavedSelStart = CurrentBox->textCursor().selectionStart();
    const QTextBlock block = CurrentBox->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(CurrentBox->document());
    cursor.setPosition(block.position());
    // The block's length includes its paragraph separator, hence the 1 less. In "ab" followed by
    // "cd" the second block starts at 3 with length 3, so 3 to 5 is selected.
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    CurrentBox->setTextCursor(cursor);
}

// Brings back only the start of the old selection, as a plain caret.
void TPageSetupDlg::RestoreSelection()
{
    QTextCursor cursor = CurrentBox->textCursor();
    // characterCount() includes the final separator, so the last valid position is one less: for
    // "ab" the count is 3 and the limit is 2.
    cursor.setPosition(std::min(SavedSelStart, CurrentBox->document()->characterCount() - 1));
    CurrentBox->setTextCursor(cursor);
}

// Reads the font and colour at the cursor, normally right after SelectLine. The cursor is then at
// the line's end and charFormat() describes the character before it, so a line with mixed formats
// is represented by its last character.
TPrintFont TPageSetupDlg::SelectionFont() const
{
    const QTextCursor cursor = CurrentBox->textCursor();
    // An empty line keeps its font in the line's own format.
    const QTextCharFormat format =
        (!cursor.hasSelection() && cursor.block().length() <= 1) ? cursor.blockCharFormat() : cursor.charFormat();
    TPrintFont font;
    // Attributes the format does not set come from the box's default font, which LoadFromPrint
    // took from the region.
    font.Font = format.font().resolve(CurrentBox->document()->defaultFont());
    if (!format.hasProperty(QTextFormat::FontPointSize) && !format.hasProperty(QTextFormat::FontPixelSize))
        font.Font.setPointSizeF(CurrentBox->document()->defaultFont().pointSizeF());
    // Text without a colour of its own is drawn in the palette's text colour, so that is the
    // colour reported.
    font.Color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                  : CurrentBox->palette().color(QPalette::Text);
    return font;
}

// Gives the selected line one font and colour. The character format covers the existing text; the
// block's character format is needed for an empty line, which has no characters to carry it and
// where SelectionFont looks for it.
void TPageSetupDlg::SetSelectionFont(const TPrintFont& font)
{
    QTextCharFormat format;
    // FontPropertiesAll writes every font attribute, also those the font leaves unset, so no
    // earlier attribute of the line shows through.
    format.setFont(font.Font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(font.Color);
    QTextCursor cursor = CurrentBox->textCursor();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    cursor.mergeBlockCharFormat(format);
    CurrentBox->setTextCursor(cursor);
    // Lay the line out again: a format merged into a line that was never laid out (the box
    // is still hidden) would otherwise not be drawn.
    const QTextBlock block = cursor.block();
    CurrentBox->document()->markContentsDirty(block.position(), block.length());
}

void TPageSetupDlg::FontCmdExecute()
{
    SelectLine(CurrentLine);
    TPrintFont font = SelectionFont();
    // If no font is chosen the line's format is left untouched, but the selection is still put
    // back.
    if (std::optional<QFont> chosen = platform::dialogs().font(this, font.Font)) {
        font.Font = *chosen;
        SetSelectionFont(font);
    }
    RestoreSelection();
}

// Works on the whole caret line, whatever part of it was selected. The new state follows from the
// last character: in "ab" with only "a" bold, the font read is not bold, so the toggle makes both
// letters bold.
void TPageSetupDlg::toggleStyle(void (*toggle)(QFont&))
{
    SelectLine(CurrentLine);
    TPrintFont font = SelectionFont();
    toggle(font.Font);
    SetSelectionFont(font);
    RestoreSelection();
}

void TPageSetupDlg::BoldCmdExecute() { toggleStyle(&toggleBold); }
void TPageSetupDlg::ItalicCmdExecute() { toggleStyle(&toggleItalic); }
void TPageSetupDlg::UnderlineCmdExecute() { toggleStyle(&toggleUnderline); }

// The sample widget itself holds the chosen colour until StoreToPrint reads it; without a choice
// it keeps the old one.
void TPageSetupDlg::chooseColor(TPaintBox* sample)
{
    if (std::optional<QColor> chosen = platform::dialogs().color(this, sample->Color()))
        sample->SetColor(*chosen);
}

void TPageSetupDlg::HeaderLineColorBtnClick() { chooseColor(PBHeaderLine); }
void TPageSetupDlg::HeaderShadowColorBtnClick() { chooseColor(PBHeaderShadow); }
void TPageSetupDlg::FooterLineColorBtnClick() { chooseColor(PBFooterLine); }
void TPageSetupDlg::FooterShadowColorBtnClick() { chooseColor(PBFooterShadow); }

void TPageSetupDlg::PBHeaderLinePaint(TPaintBox* sample)
{
    QPainter p(sample);
    const QRect area = sample->rect();
    p.fillRect(area, sample->Color());
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // With a pen of 1 pixel drawRect covers one pixel more than the rectangle's size, so without
    // the adjustment the right and bottom edges would fall outside the 25 by 25 widget.
    p.drawRect(area.adjusted(0, 0, -1, -1));
}

// ---- Margins -----------------------------------------------------------------------------

void TPageSetupDlg::MarginsToControls(const TSynEditPrintMargins& margins)
{
    // The index is the unit's enum value, in the order in which buildMarginsTab filled the box.
    CBUnits->setCurrentIndex(static_cast<int>(margins.UnitSystem()));
    const QList<QLineEdit*> fields = LengthFields();
    for (int i = 0; i < textview::MarginFieldCount; ++i) {
        fields[i]->setText(textview::formatLength(margins.Get(static_cast<MarginField>(i)), margins.UnitSystem()));
        // Shows a long number from its first digit.
        fields[i]->setCursorPosition(0);
    }
    CBMirrorMargins->setChecked(margins.MirrorMargins);
}

// Reads the boxes into margins, in the unit margins has at that point. The first unreadable length
// ends the loop and makes the result false: fields before it are already stored, those after it
// keep their values, and the mirror setting is stored in either case.
bool TPageSetupDlg::ControlsToMargins(TSynEditPrintMargins& margins)
{
    // During a unit change CBUnits already shows the new unit while the boxes still hold numbers
    // in the old one. Taking the new unit here would turn a 25.4 entered under usMM into 25.4
    // under usInch.
    if (!UnitChanging)
        margins.SetUnitSystem(static_cast<TUnitSystem>(std::max(0, CBUnits->currentIndex())));
    bool valid = true;
    const QList<QLineEdit*> fields = LengthFields();
    for (int i = 0; i < textview::MarginFieldCount; ++i) {
        // A length shown as it was keeps its exact value: rounding for the box changes nothing.
        const MarginField field = static_cast<MarginField>(i);
        // The comparison must use the unit set above, since the same length has a different text
        // in each unit.
        if (fields[i]->text() == textview::formatLength(margins.Get(field), margins.UnitSystem()))
            continue;
        const std::optional<double> value = textview::parseLength(fields[i]->text());
        if (!value) {
            platform::showMessage(platform::MsgKind::Error, QStringLiteral("Invalid number!"), platform::Ok, this);
            // StoreToPrint may run when the dialog is no longer on screen, and then there is no
            // field to lead the user to.
            if (isVisible())
                fields[i]->setFocus();
            valid = false;
            break;
        }
        margins.Set(static_cast<MarginField>(i), *value);
    }
    margins.MirrorMargins = CBMirrorMargins->isChecked();
    return valid;
}

// Converts the shown lengths in three steps whose order matters: read the boxes in the old unit,
// switch WorkMargins to the new one, show the lengths again. The print settings are not touched
// until StoreToPrint.
void TPageSetupDlg::CBUnitsChange()
{
    UnitChanging = true;
    // Clears the flag even when an exception leaves the function; left set, it would make later
    // reads ignore the chosen unit.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{UnitChanging};
    ControlsToMargins(*WorkMargins);
    UnitChanging = false;
    WorkMargins->SetUnitSystem(static_cast<TUnitSystem>(std::max(0, CBUnits->currentIndex())));
    MarginsToControls(*WorkMargins);
}

// ---- Loading and storing -----------------------------------------------------------------

QTextEdit* TPageSetupDlg::boxFor(THeaderFooterType region, THeaderFooterAlign alignment) const
{
    // Anything other than left or center means the right box, and any region other than hftHeader
    // means the footer.
    if (region == hftHeader)
        return alignment == hfaLeft ? REHeaderLeft : alignment == hfaCenter ? REHeaderCenter : REHeaderRight;
    return alignment == hfaLeft ? REFooterLeft : alignment == hfaCenter ? REFooterCenter : REFooterRight;
}

// Writes through a cursor of its own, so the box's visible selection is not used. In an empty box
// the first text goes to block 0 and returns 0; the added break opens block 1, which takes the
// next text.
int TPageSetupDlg::appendBoxLine(QTextEdit* box, const QString& text)
{
    // Every line of a filled box ends with a line break, so the box's last line is empty and
    // takes the next line.
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // Has to be read before insertBlock, which moves the cursor to the following line.
    const int line = cursor.blockNumber();
    cursor.insertBlock();
    return line;
}

// Adds the items to the boxes in the order the region lists them. The line helpers work on
// CurrentBox, so it is switched for each item, and SetSelectionFont needs the line selected first.
void TPageSetupDlg::loadRegion(const THeaderFooter& region)
{
    for (const THeaderFooterItem& item : region.Items()) {
        CurrentBox = boxFor(region.Type(), item.Alignment);
        const int line = appendBoxLine(CurrentBox, item.Text);
        SelectLine(line);
        SetSelectionFont(item.Font);
        RestoreSelection();
    }
}

// Replaces everything the dialog shows with the settings in print, which is only read here. It
// needs no visible dialog, and old box text is cleared first, as loading appends.
void TPageSetupDlg::LoadFromPrint(TSynEditPrint& print)
{
    for (QTextEdit* box : {REHeaderLeft, REHeaderCenter, REHeaderRight, REFooterLeft, REFooterCenter, REFooterRight})
        box->clear();

    MarginsToControls(print.Margins);
    // Only the unit has to match. On a unit change ControlsToMargins compares each box with
    // WorkMargins and takes over the lengths that differ, so the values need not be copied now.
    WorkMargins->SetUnitSystem(print.Margins.UnitSystem());

    CBLineNumbers->setChecked(print.LineNumbers);
    CBLineNumbersInMargin->setChecked(print.LineNumbersInMargin);
    CBHighlight->setChecked(print.Highlight);
    CBColors->setChecked(print.Colors);
    CBWrap->setChecked(print.Wrap);

    // Sets the base that SelectionFont falls back on: the document's default font for missing
    // attributes, the palette's text colour for a missing colour. The region's lines are loaded
    // afterwards and put their own fonts on top.
    auto setBase = [](QTextEdit* box, const TPrintFont& font) {
        box->setFont(font.Font);
        box->document()->setDefaultFont(font.Font);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Text, font.Color);
        box->setPalette(palette);
    };
    for (QTextEdit* box : {REHeaderLeft, REHeaderCenter, REHeaderRight})
        setBase(box, print.Header.DefaultFont);
    for (QTextEdit* box : {REFooterLeft, REFooterCenter, REFooterRight})
        setBase(box, print.Footer.DefaultFont);

    // FrameTypes is a set of bits, tested one by one; StoreToPrint puts them together again.
    CBHeaderLine->setChecked(print.Header.FrameTypes & ftLine);
    CBHeaderBox->setChecked(print.Header.FrameTypes & ftBox);
    CBHeaderShadow->setChecked(print.Header.FrameTypes & ftShaded);
    PBHeaderLine->SetColor(print.Header.LineColor);
    PBHeaderShadow->SetColor(print.Header.ShadedColor);
    CBHeaderMirror->setChecked(print.Header.MirrorPosition);

    CBFooterLine->setChecked(print.Footer.FrameTypes & ftLine);
    CBFooterBox->setChecked(print.Footer.FrameTypes & ftBox);
    CBFooterShadow->setChecked(print.Footer.FrameTypes & ftShaded);
    PBFooterLine->SetColor(print.Footer.LineColor);
    PBFooterShadow->SetColor(print.Footer.ShadedColor);
    CBFooterMirror->setChecked(print.Footer.MirrorPosition);

    loadRegion(print.Header);
    loadRegion(print.Footer);
    // Each box shows the start of its text, not the end of the line loaded last.
    QTextEdit* const current = CurrentBox;
    for (QTextEdit* box : {REHeaderLeft, REHeaderCenter, REHeaderRight, REFooterLeft, REFooterCenter, REFooterRight}) {
        // Moving the caret would otherwise signal a cursor change and run TrackCaretLine for each
        // box.
        const QSignalBlocker quiet(box);
        box->moveCursor(QTextCursor::Start);
        box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->minimum());
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->minimum());
    }
    CurrentBox = current;
}

// Appends the box's lines to region, with the font read line by line, so SelectLine has to come
// before SelectionFont.
void TPageSetupDlg::BoxToItems(THeaderFooter& region, QTextEdit* box, THeaderFooterAlign alignment)
{
    CurrentBox = box;
    QTextDocument* document = box->document();
    // A document has at least one block. An empty box has one empty block and gives no items; "A"
    // and "B", each followed by a break, make three blocks and two items. If the last break was
    // deleted, the last block has text and is kept.
    int lines = document->blockCount();
    if (lines > 0 && document->lastBlock().text().isEmpty())
        --lines;   // the empty line after the last line break
    for (int i = 0; i < lines; ++i) {
        SelectLine(i);
        const TPrintFont font = SelectionFont();
        // Blocks count from 0, the region's lines from 1. An empty line between others is stored
        // as an empty item, which keeps the lines below it in place.
        region.Add(document->findBlockByNumber(i).text(), font, alignment, i + 1);
    }
}

void TPageSetupDlg::storeRegion(THeaderFooter& region)
{
    // Without this the items from the boxes would be added to the ones already there, and each
    // store would double the text.
    region.Clear();
    BoxToItems(region, boxFor(region.Type(), hfaLeft), hfaLeft);
    BoxToItems(region, boxFor(region.Type(), hfaCenter), hfaCenter);
    BoxToItems(region, boxFor(region.Type(), hfaRight), hfaRight);
}

void TPageSetupDlg::StoreToPrint(TSynEditPrint& print)
{
    // Everything else is stored even when a length was invalid.
    ControlsToMargins(print.Margins);

    print.LineNumbers = CBLineNumbers->isChecked();
    print.LineNumbersInMargin = CBLineNumbersInMargin->isChecked();
    print.Highlight = CBHighlight->isChecked();
    print.Colors = CBColors->isChecked();
    print.Wrap = CBWrap->isChecked();

    // Built from nothing, so the three check boxes alone decide the value: line and shadow give
    // ftLine | ftShaded, none gives 0.
    print.Header.FrameTypes = (CBHeaderLine->isChecked() ? ftLine : 0) | (CBHeaderBox->isChecked() ? ftBox : 0)
                              | (CBHeaderShadow->isChecked() ? ftShaded : 0);
    print.Header.LineColor = PBHeaderLine->Color();
    print.Header.ShadedColor = PBHeaderShadow->Color();
    print.Header.MirrorPosition = CBHeaderMirror->isChecked();

    print.Footer.FrameTypes = (CBFooterLine->isChecked() ? ftLine : 0) | (CBFooterBox->isChecked() ? ftBox : 0)
                              | (CBFooterShadow->isChecked() ? ftShaded : 0);
    print.Footer.LineColor = PBFooterLine->Color();
    print.Footer.ShadedColor = PBFooterShadow->Color();
    print.Footer.MirrorPosition = CBFooterMirror->isChecked();

    // These calls leave CurrentBox at the footer's right box; FormShow sets it again at the next
    // showing.
    storeRegion(print.Header);
    storeRegion(print.Footer);
}
