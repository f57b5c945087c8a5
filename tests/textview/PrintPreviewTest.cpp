// The print preview dialog as a real widget: pages, zoom, mouse, status bar and hints.
#include "platform/CurrentPrinter.h"
#include "support/ScriptedDialogs.h"
#include "textview/IBPrintPreview.h"
#include "textview/SynEditPrint.h"
#include "textview/SynEditPrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The members are destroyed in reverse order, so the dialog goes before the print component its
// preview points at. Keep print declared ahead of dialog.
struct PreviewFixture : ::testing::Test {
    void SetUp() override
    {
        // The current printer is shared by reference, so the paper is set before each test. The
        // page count of 4 and the 210 to 297 ratio depend on it.
        platform::currentPrinter().setPageSize(QPageSize(QPageSize::A4));
        textview::addDefaultItems(print.Header, print.Footer);
        QStringList lines;
        for (int i = 1; i <= 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        print.SetDocument(textview::StyledDocument::plain(lines, QFont(QStringLiteral("Courier New"), 10)));
        // A normal window state lets the fixed size below decide how large the preview's viewport
        // is.
        dialog.setWindowState(Qt::WindowNoState);
        dialog.resize(600, 700);
        dialog.SynEditPrintPreview->SetSynEditPrint(&print);
        dialog.show();
        // Showing and laying out the dialog takes events, and the tests read viewport geometry
        // right after this.
        QApplication::processEvents();
    }
    TSynEditPrintPreview* preview() { return dialog.SynEditPrintPreview; }
    // Emits the widget's signal directly, so the zoom rules are tested without real mouse events.
    // The point is the same for each click.
    void click(Qt::MouseButton button) { emit preview()->MouseDown(button, QPoint(50, 50)); }

    testsupport::ScriptedDialogs dialogs;
    TSynEditPrint print;
    TTestPrintPreviewDlg dialog;
};

} // namespace

TEST_F(PreviewFixture, OpensOnTheWholeFirstPage)
{
    EXPECT_EQ(dialog.windowTitle(), "Print Preview");
    EXPECT_EQ(preview()->PageNumber(), 1);
    EXPECT_EQ(preview()->PageCount(), 4);
    EXPECT_EQ(preview()->ScaleMode(), pscWholePage);
    EXPECT_EQ(preview()->ScalePercent(), 100);
    EXPECT_EQ(dialog.StatusPanelText(1), " Page: 1");
    const QRectF page = preview()->PageRect();
    EXPECT_TRUE(QRectF(preview()->viewport()->rect()).contains(page));
    // 210 / 297 is about 0.707. The tolerance absorbs the rounding of the page to screen pixels.
    EXPECT_NEAR(page.width() / page.height(), 210.0 / 297.0, 0.01);
    // The page is drawn: white paper with the header's shading near its top.
    const QImage shot = preview()->viewport()->grab().toImage();
    // The text lines are short and begin at the left, so the middle of the page is bare paper.
    EXPECT_EQ(QColor(shot.pixel(page.center().toPoint())), QColor(Qt::white));
    int silver = 0;
    // Walks down one pixel column at the page centre through the top tenth of the page. A single
    // silver pixel is enough, since the height of the shading depends on the scale.
    for (int y = int(page.top()); y < int(page.top() + page.height() * 0.1); ++y)
        silver += QColor(shot.pixel(int(page.center().x()), y)) == QColor(192, 192, 192);
    EXPECT_GT(silver, 0);
}

TEST_F(PreviewFixture, PageNavigation)
{
    int pageSignals = 0;
    QObject::connect(preview(), &TSynEditPrintPreview::PreviewPage, &dialog, [&](int) { ++pageSignals; });
    dialog.PrevCmd->trigger();   // page 1 stays page 1, the panel is written again
    EXPECT_EQ(preview()->PageNumber(), 1);
    EXPECT_EQ(pageSignals, 1);
    dialog.NextCmd->trigger();
    EXPECT_EQ(dialog.StatusPanelText(1), " Page: 2");
    dialog.LastCmd->trigger();
    EXPECT_EQ(dialog.StatusPanelText(1), " Page: 4");
    dialog.NextCmd->trigger();
    EXPECT_EQ(preview()->PageNumber(), 4);
    // Previous on page 1, Next, Last and Next on page 4 give one signal each. Both ends of the
    // range report again although the page number stays the same.
    EXPECT_EQ(pageSignals, 4);
    dialog.FirstCmd->trigger();
    EXPECT_EQ(dialog.StatusPanelText(1), " Page: 1");
}

TEST_F(PreviewFixture, MouseZoomRules)
{
    // Left clicks from the whole page: 100, 200, 400, 400.
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        click(Qt::LeftButton);
        seen.push_back(preview()->ScalePercent());
    }
    // The first click leaves the whole page view at 100 instead of doubling it to 200. After that
    // each click doubles until the limit of 400 holds.
    EXPECT_EQ(seen, std::vector<int>({100, 200, 400, 400}));
    EXPECT_EQ(preview()->ScaleMode(), pscUserScaled);
    // Right clicks from 100: 50, 25, 25.
    preview()->SetScalePercent(100);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        click(Qt::RightButton);
        seen.push_back(preview()->ScalePercent());
    }
    // 100 halves to 50 and then to 25, where the lower limit stops the third click.
    EXPECT_EQ(seen, std::vector<int>({50, 25, 25}));
    // The page width view doubles the last percentage; the whole page view after an update starts from 100.
    dialog.Pagewidth1->trigger();
    EXPECT_EQ(preview()->ScaleMode(), pscPageWidth);
    // Fitting to the width leaves the 25 from the right clicks in place, which is why the next
    // left click gives 2 * 25 = 50.
    EXPECT_EQ(preview()->ScalePercent(), 25);   // kept while fitting
    click(Qt::LeftButton);
    EXPECT_EQ(preview()->ScalePercent(), 50);
    dialog.Fitto1->trigger();
    // The percentage is 50 at this point. The update sets it back to 100, so the right click ends
    // at 50, where halving the old value would give 25.
    preview()->UpdatePreview();
    click(Qt::RightButton);
    EXPECT_EQ(preview()->ScalePercent(), 50);
}

TEST_F(PreviewFixture, ZoomMenuAndCommand)
{
    const QList<QAction*> items = dialog.PopupMenu1->actions();
    QStringList captions;
    for (QAction* a : items)
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, QStringList({"Whole page", "Page width", "-", "25%", "50%", "100%", "200%", "400%"}));
    EXPECT_EQ(dialog.ZoomBtn->menu(), dialog.PopupMenu1);
    // Each zoom action carries its percentage as data. The list ends with 400 %, the state the
    // scrolling check below relies on.
    for (QAction* a : {dialog.N251, dialog.N501, dialog.N1001, dialog.N2001, dialog.N4001}) {
        a->trigger();
        EXPECT_EQ(preview()->ScaleMode(), pscUserScaled);
        EXPECT_EQ(preview()->ScalePercent(), a->data().toInt());
    }
    // At 400 % the page is larger than the view and scrolls.
    EXPECT_GT(preview()->PageRect().width(), preview()->viewport()->width());
    // Coming from 400 %, the page has to shrink from wider than the view to about the viewport's
    // width.
    dialog.Pagewidth1->trigger();
    EXPECT_NEAR(preview()->PageRect().width(), preview()->viewport()->width() - 24, 30);
    dialog.ZoomCmd->trigger();
    EXPECT_EQ(preview()->ScaleMode(), pscWholePage);
}

TEST_F(PreviewFixture, HintsAndStatusTexts)
{
    // A hint holds two texts split by a bar: the part before it becomes the tooltip, the part
    // after it the status text.
    const struct {
        QAction* action;
        const char* hint;
        QKeySequence shortcut;
    } commands[] = {
        {dialog.FirstCmd, "First|Go to first page", QKeySequence("Alt+F")},
        {dialog.PrevCmd, "Previous|Go to previous page", QKeySequence("Alt+P")},
        {dialog.NextCmd, "Next|Go to next page", QKeySequence("Alt+N")},
        {dialog.LastCmd, "Last|Go to last page", QKeySequence("Alt+L")},
        {dialog.ZoomCmd, "Zoom|Zoom In/Out", QKeySequence("Alt+Z")},
        {dialog.PrintCmd, "Print|Print the document", QKeySequence("Ctrl+P")},   // no printer installed here
        {dialog.CloseCmd, "Close|Close Print Preview", QKeySequence("Alt+C")},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(TTestPrintPreviewDlg::Hint(c.action), c.hint);
        EXPECT_EQ(c.action->shortcut(), c.shortcut);
    }
    EXPECT_EQ(dialog.ZoomCmd->text(), "FitCmd");
    EXPECT_EQ(dialog.CloseBtn->toolTip(), "Close");

    // Pointing at the close button shows its long hint in panel 0.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sending the enter event by hand makes the check independent of where the real pointer is.
    QApplication::sendEvent(dialog.CloseBtn, &enter);
    EXPECT_EQ(dialog.StatusPanelText(0), "  Close Print Preview");

    // A current printer named P: the print button's tooltip and status text name it.
    TTestPrintPreviewDlg::SetHint(dialog.PrintCmd, TTestPrintPreviewDlg::PrintHintFor("P"));
    // One hint string sets both texts, and the button takes its tooltip from the command.
    EXPECT_EQ(dialog.PrintBtn->toolTip(), "Print (P)");
    EXPECT_EQ(dialog.PrintCmd->statusTip(), "Print the document on P");
}

TEST_F(PreviewFixture, PrintWritesAllPagesAndUpdates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter& printer = platform::currentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // 200 % is set first so that the 100 expected after printing can come from the update alone.
    // Page width and page 2 are likewise non-default states that must survive it.
    dialog.N2001->trigger();
    dialog.Pagewidth1->trigger();
    dialog.NextCmd->trigger();
    dialogs.fileNames = {dir.filePath("preview.pdf")};
    dialog.PrintCmd->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("; ").toStdString();
    QFile f(dir.filePath("preview.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The line break in the pattern keeps the "/Type /Pages" tree node out of the count. All 4
    // pages are written although the preview shows page 2.
    EXPECT_EQ(f.readAll().count("/Type /Page\n"), 4);
    EXPECT_EQ(preview()->ScaleMode(), pscPageWidth);   // the zoom mode stays
    EXPECT_EQ(preview()->ScalePercent(), 100);         // the update resets the percentage
    EXPECT_EQ(dialog.StatusPanelText(1), " Page: 2");
    // Printing without a print dialog asks for the PDF file again rather than overwrite it.
    dialogs.fileNames = {QString()};
    dialog.PrintCmd->trigger();
    // One filter is recorded for each file dialog, so 2 proves that the second print asked again.
    // The empty name above answers it like Cancel.
    EXPECT_EQ(dialogs.fileFilters.size(), 2);
    // The printer outlives this test, so the file name is cleared for the tests that follow.
    printer.setOutputFileName(QString());
}
